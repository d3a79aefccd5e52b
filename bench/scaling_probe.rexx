/* One library call on an input of a given size, timed inside the process.
   Arguments: function, size in bytes, a file of that size (for the
   functions that read a file or standard input), relay (for sendsmtp).
   Prints the best of a few timings in seconds. */
parse arg fn size file relay .
options NOEXT_COMMANDS_AS_FUNCS
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs
crlf = '0d0a'x
select
  when fn = 'url2ascii' then src = left(copies('name=J%C3%B6rg+M%FCller&x=%0D%0A%7e', size % 35 + 1), size)
  when fn = 'ascii2html' then src = left(copies('<a href="/x">caf' || 'e9'x || ' & more</a>' || crlf, size % 31 + 1), size)
  when fn = 'replacestring' then src = left(copies('alpha beta gamma ', size % 17 + 1), size)
  when fn = 'doublequoted' then src = left(copies('it''s "quoted" text ', size % 19 + 1), size)
  when fn = 'getfielddata' then do
    boundary = '----ScalingBoundary'
    call value 'CONTENT_TYPE', 'multipart/form-data; boundary='boundary, 'ENVIRONMENT'
    src = '--'boundary || crlf || 'Content-Disposition: form-data; name="note"' || crlf || crlf || 'hello' || crlf ||,
      '--'boundary || crlf || 'Content-Disposition: form-data; name="upload"; filename="a.bin"' || crlf ||,
      'Content-Type: application/octet-stream' || crlf || crlf || copies(xrange('00'x, 'ff'x), size % 256) || crlf ||,
      '--'boundary'--' || crlf
  end
  when fn = 'buildpdf' then src = copies('Item 12345: quantity 12, price 3.50, total 42.00' || crlf, size % 50)
  otherwise src = ''
end
/* One call per process where the call consumes its input (standard input). */
tries = 5
if fn = 'getformdata' then tries = 1
best = 1e9
do tries
  v = src
  wwwformdata = src
  body = 'Attached.'
  attach.0 = 1
  attach.1 = file
  /* Each call starts from memory, not from the cache, at either size: the
     ratio then shows how the function grows, not the step from the cache
     to memory that only the small size would get. */
  junk = copies('x', 67108864)
  junk = ''
  call time 'R'
  select
    when fn = 'url2ascii' then r = url2ascii('v')
    when fn = 'ascii2html' then r = ascii2html('v')
    when fn = 'replacestring' then r = replacestring('v', 'beta', 'BETA', 'EXACT')
    when fn = 'doublequoted' then r = doublequoted('v')
    when fn = 'getfielddata' then r = getfielddata('upload', 0, 'F', '', 'up')
    when fn = 'buildpdf' then r = buildpdf('v')
    when fn = 'getformdata' then r = getformdata()
    when fn = 'returnbyhttp' then r = returnbyhttp(file)
    when fn = 'sendsmtp' then r = sendsmtp(relay, 'a@site.test', 'b@dest.test', 'File', 'body', 'attach.')
  end
  t = time('E')
  if r <> 0 then do
    call lineout 'stderr', fn 'answered' r
    exit 1
  end
  if t < best then best = t
end
call lineout 'stderr', format(best, , 6)
exit 0
