#!/usr/bin/regina
/* admin.rexx - the organiser's page: the uploaded badge photos, with the
   sizes the library reads from their headers, and how much room the uploads
   and all the site's data take.  It is switched off until the settings
   give an ORGANISER_PASSWORD; the right password, posted to this page,
   opens a session of its own: a random token in a cookie that the browser
   keeps from scripts, known to the site's session store and to photo.rexx.
   The password itself never goes into a page, a cookie or a log. */
options NOEXT_COMMANDS_AS_FUNCS
if RxFuncAdd('TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs') > 10 then signal nolibrary
if TavimorLoadFuncs() <> '' then signal nolibrary
call setup

call getformdata 'OS2ENVIRONMENT'
if organiser_password == '' then do
  say 'Status: 403 Forbidden'
  content = '<p class="notice" id="switchedoff">'admin_off'</p>'
  call showpage admin_title
  exit 0
end
cookie = ''
if value('REQUEST_METHOD', , 'ENVIRONMENT') = 'POST' then do
  given = ''
  call getfielddata 'password', 200, 'T', , 'given'
  if given == organiser_password then do
    token = c2x(charin('/dev/urandom', , 16))
    call stream '/dev/urandom', 'c', 'close'
    session = token time('T')
    call addtextstring sessions, 'SESSION', 'session'
    cookie = 'Set-Cookie: ORGANISER='token'; Path=/; HttpOnly; SameSite=Strict'
  end
  else do
    say 'Status: 403 Forbidden'
    call signin '<p class="messages" id="refused">'admin_wrong'</p>'
    exit 0
  end
end
else if organiser() = '' then do
  call signin ''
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
    || '<td>'size(stream(photo, 'c', 'query size'))'</td></tr>'
end
if rows = '' then content = '<p>'admin_none'</p>'
else content = '<div class="wide"><table class="list" id="uploads"><tr><th></th><th>File</th><th>Name</th>' ,
  || '<th>Day</th><th>Type</th><th>Pixels</th><th>Size</th></tr>'rows'</table></div>'
usage = admin_usage
usage = changestr('%SIZE%', usage, size(getdirectoryusage(uploads, 'B')))
usage = changestr('%ALLSIZE%', usage, size(getdirectoryusage(data, 'SB')))
content = content'<p id="usage">'usage'</p>'
call showpage admin_title, cookie
exit 0

/* The password form, after a message when there is one. */
signin:
  content = arg(1)'<p>'admin_signin'</p>' ,
    || '<form class="signin" method="POST" action="admin.rexx"><p><label for="password">'admin_password'</label>' ,
    || '<span class="control"><input type="password" id="password" name="password" autocomplete="current-password">' ,
    || '</span></p><p><label></label><span class="control"><input type="submit" id="signin" value="'admin_send'">' ,
    || '</span></p></form>'
  call showpage admin_title
  return

/* The organiser's session token from the cookie, when the session store
   knows it and it is younger than eight hours; otherwise empty. */
organiser:
  cookies = ' 'translate(http_cookie, ' ', ';')
  parse var cookies ' ORGANISER=' token .
  if length(token) <> 32 | verify(token, '0123456789ABCDEF') > 0 then return ''
  call gettextcollection sessions, 'SESSION', 'known.'
  do k = known.0 to 1 by -1
    parse var known.k known since .
    if known == token & time('T') - since < 8 * 3600 then return token
  end
  return ''

/* A size in bytes as a person reads it: 850 B, 12.5 KB, 3.2 MB. */
size: procedure
  parse arg bytes
  if \datatype(bytes, 'W') then return '-'
  if bytes < 1024 then return bytes 'B'
  if bytes < 1024 * 1024 then return format(bytes / 1024, , 1) 'KB'
  return format(bytes / (1024 * 1024), , 1) 'MB'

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
  sessions = value('EXAMPLE_SESSIONS', , 'ENVIRONMENT')
  if sessions = '' then sessions = data'/sessions.txt'
  /* A settings file without the line leaves the page switched off. */
  if symbol('organiser_password') <> 'VAR' then organiser_password = ''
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
  call lineout 'stderr', 'admin.rexx: libtavimor.so (module TAVIMOR) could not be loaded;',
    'LD_LIBRARY_PATH='value('LD_LIBRARY_PATH', , 'ENVIRONMENT')
  exit 1
