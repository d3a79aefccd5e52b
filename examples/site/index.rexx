#!/usr/bin/regina
/* index.rexx - the home page of the example workshop site: a greeting for
   a returning visitor (from the cookie), the programme, the seats booked
   per day as a bar graph and a month calendar whose booked days link to
   the list of who is coming.  index.rexx?month=mm&year=yyyy shows another
   month. */
options NOEXT_COMMANDS_AS_FUNCS
if RxFuncAdd('TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs') > 10 then signal nolibrary
if TavimorLoadFuncs() <> '' then signal nolibrary
call setup

call getformdata 'OS2ENVIRONMENT'
today = dateadjust('TODAY', 0)
month = substr(today, 4, 2)
year = substr(today, 7, 4)
if getfielddata('month', 2, 'I', 'P', 'asked_month') = 0 & getfielddata('year', 4, 'I', 'P', 'asked_year') = 0 then
  if asked_month >= 1 & asked_month <= 12 & asked_year >= 1900 & asked_year <= 2999 then do
    month = right(asked_month, 2, '0')
    year = asked_year
  end

content = ''
name = visitor()
if name <> '' then do
  call ascii2html 'name'
  content = '<p class="greeting" id="greeting">'changestr('%NAME%', home_greeting, name)'</p>'
end
content = content'<p>'home_intro'</p>'

call gettextcollection texts, 'PROGRAMME', 'programme.'
programme = ''
do i = 1 to programme.0
  programme = programme || programme.i || '0d0a'x
end
call buildhtmllist 'programme', , , 'MARKER'
content = content'<div class="panels"><div><h3>'home_programme_title'</h3>'programme'</div>'

/* Seats per day from today on, and the booked days of the month shown. */
call gettextcollection store, 'REGISTRATION', 'reg.'
drop seats. links.
do i = 1 to reg.0
  parse var reg.i . '|' day '|' . '|' . '|' . '|' . '|' . '|' . '|' booked '|'
  ahead = datedifference(today, day)
  if ahead = '' then iterate
  if ahead >= 0 then do
    if symbol('seats.ahead') <> 'VAR' then seats.ahead = 0
    seats.ahead = seats.ahead + booked
  end
  if substr(day, 4, 2) = month & substr(day, 7, 4) = year then do
    d = substr(day, 1, 2) + 0
    links.d = 'day.rexx?date='day
  end
end

/* The bars link to absolute addresses, so the host the visitor asked for
   goes into the page: only when it is a plain host name and port. */
host = http_host
if verify(host, 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]') > 0 then host = ''
bars.0 = 0
do ahead = 0 to 366 while bars.0 < 14
  if symbol('seats.ahead') <> 'VAR' then iterate
  day = dateadjust(today, ahead)
  n = bars.0 + 1
  bars.n = left(day, 5)'|'seats.ahead'|navy'
  if host <> '' then bars.n = bars.n'|'host'/day.rexx?date='day
  bars.0 = n
end
if bars.0 = 0 then graph = '<p id="nobookings">'home_no_bookings'</p>'
else do
  opts.1 = 'GRAPHTITLE:' home_graph_title
  opts.2 = 'GRAPHDESCRIPTION:' home_graph_description
  opts.3 = 'XLABEL:' home_graph_label
  opts.4 = 'IMAGEURL: images/'
  opts.5 = 'GRAPHWIDTH: 300'
  opts.6 = 'GRAPHHEIGHT: 200'
  opts.7 = 'BACKGROUNDCOLOUR: #FFFFFF'
  opts.8 = 'GRAPHBORDER: ON'
  opts.0 = 8
  call buildhtmlgraph 'opts.', 'bars.', 'graph'
  graph = '<div id="graph" class="wide">'graph'</div>'
end
content = content'<div>'graph'</div></div>'

cal.1 = 'HEADERCOLOUR: #1F3A68'
cal.2 = 'CALENDARCOLOUR: #FFFFFF'
cal.3 = 'TODAYCOLOUR: #FFF0D0'
cal.4 = 'BLANKDAYCOLOUR: #F4F1EA'
cal.5 = 'WIDTH: 280'
cal.6 = 'WEEKSTART: MONDAY'
cal.0 = 6
call buildhtmlcalendar month + 0, year, 'calendar', 'cal.', 'links.'
first = '01-'month'-'year
before = dateadjust(dateadjust(first, -1), 'STARTOFMONTH')
after = dateadjust(dateadjust(first, 'ENDOFMONTH'), 1)
content = content'<h3>'home_calendar_title'</h3><div id="calendar">'calendar'</div>' ,
  || '<p><a href="index.rexx?month='substr(before, 4, 2)'&amp;year='substr(before, 7, 4)'">&lt; '     ,
  || monthname(before)'</a> | <a href="index.rexx?month='substr(after, 4, 2)'&amp;year='substr(after, 7, 4)'">' ,
  || monthname(after)' &gt;</a></p>'
call showpage home_title
exit 0

monthname:
  return word('January February March April May June July August September October November December', substr(arg(1), 4, 2))

/* The visitor's name from the cookie set at an earlier registration. */
visitor:
  cookies = ' 'translate(http_cookie, ' ', ';')
  parse var cookies ' VISITOR=' remembered .
  call url2ascii 'remembered'
  return remembered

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
  call lineout 'stderr', 'index.rexx: libtavimor.so (module TAVIMOR) could not be loaded;',
    'LD_LIBRARY_PATH='value('LD_LIBRARY_PATH', , 'ENVIRONMENT')
  exit 1
