#!/usr/bin/regina
/* admin.rexx - the uploaded badge photos, with the sizes the library reads
   from their headers, and how much room the uploads and all the site's
   data take.  Only the addresses named in the settings may see it. */
options NOEXT_COMMANDS_AS_FUNCS
if RxFuncAdd('TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs') > 10 then signal nolibrary
if TavimorLoadFuncs() <> '' then signal nolibrary
call setup

if wordpos(value('REMOTE_ADDR', , 'ENVIRONMENT'), admin_addresses) = 0 then do
  say 'Status: 403 Forbidden'
  content = '<p class="messages">'admin_denied'</p>'
  call showpage admin_title
  exit 0
end
call gettextcollection store, 'REGISTRATION', 'reg.'
rows = ''
do i = 1 to reg.0
  parse var reg.i id '|' day '|' . '|' who '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' photo
  if photo = '' then iterate
  parse value getimagesize(photo) with type width height
  parse value getimagesize(photo, 80, 80) with . shown_width shown_height
  file = substr(photo, lastpos('/', photo) + 1)
  call ascii2html 'who'
  call ascii2html 'file'
  rows = rows'<tr><td><img src="photo.rexx?id='id'" width="'shown_width'" height="'shown_height'" alt=""></td>' ,
    || '<td>'file'</td><td>'who'</td><td>'day'</td><td>'type'</td><td>'width' x 'height'</td>' ,
    || '<td>'stream(photo, 'c', 'query size')'</td></tr>'
end
if rows = '' then content = '<p>'admin_none'</p>'
else content = '<table class="list" id="uploads"><tr><th></th><th>File</th><th>Name</th><th>Day</th>' ,
  || '<th>Type</th><th>Pixels</th><th>Bytes</th></tr>'rows'</table>'
usage = admin_usage
usage = changestr('%KB%', usage, getdirectoryusage(uploads))
usage = changestr('%BYTES%', usage, getdirectoryusage(uploads, 'B'))
usage = changestr('%ALLKB%', usage, getdirectoryusage(data, 'S'))
content = content'<p id="usage">'usage'</p>'
call showpage admin_title
exit 0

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
  store = data'/registrations.txt'
  return

showpage:
  parse arg page_title, cookie
  say 'Content-Type: text/html; charset=ISO-8859-1'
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
  call lineout 'stderr', 'admin.rexx: libtavimor.so (module TAVIMOR) could not be loaded;',
    'LD_LIBRARY_PATH='value('LD_LIBRARY_PATH', , 'ENVIRONMENT')
  exit 1
