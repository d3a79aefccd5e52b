/* Text operations with the library, timed inside the process.
   Arguments: operation, repetitions per sample, input size in KB.  Prints seconds per call. */
parse arg op reps kb .
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs
src = input(op, kb * 1024)
best = 1e9
do sample = 1 to 5
  call time 'R'
  do reps
    v = src
    select
      when op = 'replace' then call replacestring 'v', 'beta', 'BETA', 'EXACT'
      when op = 'html' | op = 'html8' then call ascii2html 'v'
      when op = 'url' | op = 'url8' then call url2ascii 'v'
    end
  end
  t = time('E')
  if t < best then best = t
end
say format(best / reps, , 9) length(v) c2x(right(v, 4))
exit 0

/* Inputs of about the given size: words, markup, URL-encoded fields; the
   UTF-8 ones in whole repeats, so that no character is cut at the end. */
input: procedure
  parse arg op, size
  select
    when op = 'replace' then return left(copies('alpha beta gamma ', size % 17 + 1), size)
    when op = 'html' then return left(copies('<a href="/x">caf' || 'e9'x || ' & more</a>' || '0d0a'x, size % 31 + 1), size)
    when op = 'html8' then do
      unit = '<a href="/x">caf' || 'C3A9'x || ' & more</a>' || '0d0a'x
      return copies(unit, size % length(unit))
    end
    when op = 'url8' then do
      unit = 'name=J%C3%B6rg+M%C3%BCller&x=%0D%0A%7e'
      return copies(unit, size % length(unit))
    end
    otherwise return left(copies('name=J%C3%B6rg+M%FCller&x=%0D%0A%7e', size % 35 + 1), size)
  end
