/* The same text operations written in plain REXX: CHANGESTR, and loops
   over POS and SUBSTR.  Arguments: operation, repetitions per sample, input size in KB. */
parse arg op reps kb .
src = input(op, kb * 1024)
table = '3C'x '&lt;' '3E'x '&gt;' '26'x '&amp;' '22'x '&quot;' 'C7'x '&Ccedil;' 'FC'x '&uuml;',
  'E9'x '&eacute;' 'E2'x '&acirc;' 'E4'x '&auml;' 'E0'x '&agrave;' 'E5'x '&aring;' 'E7'x '&ccedil;',
  'EA'x '&ecirc;' 'EB'x '&euml;' 'E8'x '&egrave;' 'EF'x '&iuml;' 'EE'x '&icirc;' 'EC'x '&igrave;',
  'C4'x '&Auml;' 'C5'x '&Aring;' 'C9'x '&Eacute;' 'E6'x '&aelig;' 'C6'x '&AElig;' 'F4'x '&ocirc;',
  'F6'x '&ouml;' 'F2'x '&ograve;' 'FB'x '&ucirc;' 'F9'x '&ugrave;' 'FF'x '&yuml;' 'D6'x '&Ouml;',
  'DC'x '&Uuml;' 'F8'x '&oslash;' 'E1'x '&aacute;' 'ED'x '&iacute;' 'F3'x '&oacute;' 'F1'x '&ntilde;',
  'FA'x '&uacute;' 'D1'x '&Ntilde;' 'DF'x '&szlig;' '2F'x '&#47;'
best = 1e9
do sample = 1 to 5
  call time 'R'
  do reps
    v = src
    select
      when op = 'changestr' then v = changestr('beta', v, 'BETA')
      when op = 'replace' then v = replaceloop(v, 'beta', 'BETA')
      when op = 'html' then v = escape(v)
      when op = 'url' then v = urldecode(v)
    end
  end
  t = time('E')
  if t < best then best = t
end
say format(best / reps, , 9) length(v) c2x(right(v, 4))
exit 0

replaceloop: procedure
  parse arg text, old, new
  out = ''
  from = 1
  do forever
    at = pos(old, text, from)
    if at = 0 then leave
    out = out || substr(text, from, at - from) || new
    from = at + length(old)
  end
  return out || substr(text, from)

/* The escape table as CHANGESTR calls: '&' first and the line ends last,
   so that no entity is escaped again. */
escape: procedure expose table
  parse arg text
  text = changestr('&', text, '&amp;')
  do i = 1 to words(table) by 2
    if word(table, i) = '&' then iterate
    text = changestr(word(table, i), text, word(table, i + 1))
  end
  return changestr('0d'x, changestr('0a'x, text, ''), '<p>')

urldecode: procedure
  parse arg text
  text = translate(text, ' ', '+')
  out = ''
  from = 1
  do forever
    at = pos('%', text, from)
    if at = 0 then leave
    out = out || substr(text, from, at - from)
    code = substr(text, at + 1, 2)
    if length(code) = 2 & datatype(code, 'X') then do
      out = out || x2c(code)
      from = at + 3
    end
    else do
      if length(code) < 2 then out = out || '%'
      from = at + 1
    end
  end
  return out || substr(text, from)

/* Inputs of about the given size: words, markup, URL-encoded fields. */
input: procedure
  parse arg op, size
  select
    when op = 'replace' | op = 'changestr' then return left(copies('alpha beta gamma ', size % 17 + 1), size)
    when op = 'html' then return left(copies('<a href="/x">caf' || 'e9'x || ' & more</a>' || '0d0a'x, size % 31 + 1), size)
    otherwise return left(copies('name=J%C3%B6rg+M%FCller&x=%0D%0A%7e', size % 35 + 1), size)
  end
