#!/usr/bin/regina
/* confirm.rexx - the PDF confirmation of one registration:
   confirm.rexx?id=n&key=k, the key being the one the registration got,
   so that nobody downloads another visitor's confirmation. */
options NOEXT_COMMANDS_AS_FUNCS
if RxFuncAdd('TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs') > 10 then signal nolibrary
if TavimorLoadFuncs() <> '' then signal nolibrary
call setup

call getformdata
call getfielddata 'id', 9, 'I', 'P', 'id'
call getfielddata 'key', 16, 'A', 'U', 'key'
call gettextcollection store, 'REGISTRATION', 'reg.'
do i = 1 to reg.0
  parse var reg.i rid '|' day '|' rkey '|' who '|' organisation '|' email '|' phone '|' mobile '|',
    seats '|' distance '|' donation '|' lunch '|' newsletter '|' photo
  if rid = id & rkey == key & key <> '' then leave
end
if i > reg.0 then do
  say 'Status: 404 Not Found'
  content = '<p class="messages">No such registration.</p>'
  call showpage pdf_title
  exit 0
end

crlf = '0d0a'x
/* Labels are placed from the top of the page; the text lines flow below
   the first division, and the note sits in a box under them. */
pdf = ':LABEL HELVETICA-BOLD 22 65 10 1F3A68;'site_title || crlf ,
  || ':LABEL HELVETICA 13 65 34 E07A1F;'pdf_title || crlf ,
  || ':LINE 65 56 547 56 2' || crlf ,
  || ':DIVISION 70' || crlf ,
  || line('Registration', id) || line('Workshop day', dateweekday(day) day) ,
  || line('Name', who) || line('Organisation', organisation) || line('E-mail', email) ,
  || line('Phone', phone) || line('Mobile', mobile) || line('Seats', seats) ,
  || line('Lunch', lunch) || line('Donation', donation) || crlf ,
  || ':DIVISION' || crlf ,
  || ':RECT 65 10 482 50 1 FFF0D0' || crlf ,
  || ':LABEL HELVETICA 11 80 28;Please bring this page on' dateweekday(day) day'. Doors open at 8:30.' || crlf ,
  || ':DIVISION 0' || crlf ,
  || ':LABEL HELVETICA 8 65 735 777777;Printed %DATE at %TIME, page %PAGE'
call buildpdf 'pdf', pdf_title id, pdf_subject, site_title
call returnbyhttp 'VAR:pdf', 'registration-'id'.pdf'
exit 0

line:
  if arg(2) = '' then return ''
  return left(arg(1)':', 16) || arg(2) || crlf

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
  call lineout 'stderr', 'confirm.rexx: libtavimor.so (module TAVIMOR) could not be loaded;',
    'LD_LIBRARY_PATH='value('LD_LIBRARY_PATH', , 'ENVIRONMENT')
  exit 1
