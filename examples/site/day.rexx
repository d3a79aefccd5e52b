#!/usr/bin/regina
/* day.rexx - who is coming on one workshop day: day.rexx?date=dd-mm-yyyy
   lists the names and organisations registered for it. */
options NOEXT_COMMANDS_AS_FUNCS
if RxFuncAdd('TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs') > 10 then signal nolibrary
if TavimorLoadFuncs() <> '' then signal nolibrary
call setup

call getformdata
if getfielddata('date', 10, 'D', 'I', 'day') <> 0 then do
  call urlredirect value('HTTP_HOST', , 'ENVIRONMENT')'/index.rexx'
  exit 0
end
call gettextcollection store, 'REGISTRATION', 'reg.'
found = stemsearch('|'day'|', 'reg.', 'EXACT', 'hits.', 'DATA')
attendees = ''
total = 0
do i = 1 to hits.0
  parse var hits.i . '|' . '|' . '|' who '|' organisation '|' . '|' . '|' . '|' seats '|'
  line = who
  if organisation <> '' then line = line', 'organisation
  line = line' ('seats 'seat's(seats)')'
  call ascii2html 'line'
  attendees = attendees || line || '0d0a'x
  total = total + seats
end
if found = 0 then content = '<p>'day_nobody'</p>'
else do
  call buildhtmllist 'attendees', 'o'
  content = '<div id="attendees">'attendees'</div><p>'total 'seat's(total) 'booked.</p>'
end
content = content'<p><a href="register.rexx">'nav_register'</a></p>'
call showpage changestr('%DAY%', day_title, dateweekday(day) day)
exit 0

s:
  if arg(1) = 1 then return ''
  return 's'

setup:
  parse source . . me
  site = left(me, lastpos('/', me) - 1)
  home = left(site, lastpos('/', site) - 1)
  templates = home'/templates/'
  texts = home'/texts.txt'
  call getalltextstrings texts
  call getalltextstrings home'/settings.txt'
  if value('EXAMPLE_SETTINGS', , 'ENVIRONMENT') <> '' then
    call getalltextstrings value('EXAMPLE_SETTINGS', , 'ENVIRONMENT')
  data = value('EXAMPLE_DATA', , 'ENVIRONMENT')
  if data = '' then data = '/tmp/tavimor-example'
  uploads = data'/uploads'
  call createdirectory uploads
  /* Several servers share one store in a database (make demo-cluster). */
  store = value('EXAMPLE_STORE', , 'ENVIRONMENT')
  if store = '' then store = data'/registrations.txt'
  return

showpage:
  parse arg page_title, cookie
  say 'Content-Type: text/html; charset=UTF-8'
  if cookie <> '' then say cookie
  say ''
  if gettextfile(templates'page.html', 'page') <> 0 then call cgiscripterror
  call charout , page
  return

/* The library did not load: a plain error page for the visitor, one line
   for the server's log, and exit code 1. */
nolibrary:
  say 'Status: 500 Internal Server Error'
  say 'Content-Type: text/plain'
  say ''
  say 'This page is not available at the moment.'
  call lineout 'stderr', 'day.rexx: libtavimor.so (module TAVIMOR) could not be loaded;',
    'LD_LIBRARY_PATH='value('LD_LIBRARY_PATH', , 'ENVIRONMENT')
  exit 1
