/* The same form handler in plain REXX: the body read with CHARIN, fields
   found with POS, decoded with TRANSLATE and X2C, uploads cut out with
   SUBSTR.  Argument: the number of text fields (named f1, f2, ...). */
parse arg count .
body = charin(, , value('CONTENT_LENGTH', , 'ENVIRONMENT'))
ctype = value('CONTENT_TYPE', , 'ENVIRONMENT')
if pos('multipart', ctype) > 0 then call multipart
else call urlencoded
fields = 0
bytes = 0
do i = 1 to count
  name = 'F'i
  if symbol('field.name') = 'VAR' then do
    fields = fields + 1
    bytes = bytes + length(field.name)
  end
end
if symbol('field.UPLOAD') = 'VAR' then do
  fields = fields + 1
  bytes = bytes + length(field.UPLOAD)
end
say 'fields='fields 'bytes='bytes
exit 0

urlencoded:
  from = 1
  do while from <= length(body)
    at = pos('&', body, from)
    if at = 0 then at = length(body) + 1
    parse value substr(body, from, at - from) with name '=' raw
    name = translate(name)
    field.name = urldecode(raw)
    from = at + 1
  end
  return

multipart:
  parse var ctype 'boundary=' boundary ';'
  boundary = '--'strip(boundary)
  crlf = '0d0a'x
  at = pos(boundary, body)
  do while at > 0
    head = at + length(boundary) + 2
    if substr(body, head - 2, 2) <> crlf then leave
    stop = pos(crlf || crlf, body, head)
    if stop = 0 then leave
    parse value substr(body, head, stop - head) with 'name="' name '"'
    next = pos(crlf || boundary, body, stop + 4)
    if next = 0 then leave
    name = translate(name)
    field.name = substr(body, stop + 4, next - stop - 4)
    at = next + 2
  end
  return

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
