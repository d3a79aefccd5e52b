/* A form handler whose answer goes through the encoders: the text field
   decoded, shown as HTML and disguised for a URL.  The same handler is
   written with Python's cgi module and Perl's CGI.pm beside it. */
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs

query = value('QUERY_STRING', , 'ENVIRONMENT')
parse var query 'text=' text '&'
call url2ascii 'text', 'C'
shown = text
call ascii2html 'shown'

say 'Content-Type: text/html'
say ''
say '<!DOCTYPE html><html><head><title>TAVIMOR</title></head><body>'
say '<h1>TAVIMOR</h1>'
say '<form method="get" action="index.rexx">'
say '<p><label>Some text: <input name="text" size="40"></label>'
say '<input type="submit" value="Send"></p></form>'
if query <> '' then do
  say '<p>You wrote: <b>'shown'</b></p>'
  say '<p>Disguised for a URL: <code>'encodestring(left(text, min(length(text), 127)))'</code></p>'
end
say '</body></html>'
