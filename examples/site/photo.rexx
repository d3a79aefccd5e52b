#!/usr/bin/regina
/* photo.rexx - one uploaded badge photo for the organiser's page:
   photo.rexx?id=n, only within an organiser's session (the cookie that
   admin.rexx sets after the right password). */
options NOEXT_COMMANDS_AS_FUNCS
if RxFuncAdd('TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs') > 10 then signal nolibrary
if TavimorLoadFuncs() <> '' then signal nolibrary
call setup

call getformdata 'OS2ENVIRONMENT'
if organiser_password == '' | organiser() = '' then do
  say 'Status: 403 Forbidden'
  say 'Content-Type: text/plain'
  say ''
  say 'The photos are only shown to the organiser.'
  exit 0
end
if getfielddata('id', 9, 'I', 'P', 'id') = 0 then do
  call gettextcollection store, 'REGISTRATION', 'reg.'
  do i = 1 to reg.0
    parse var reg.i rid '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' . '|' photo
    if rid = id & photo <> '' then
      if returnbyhttp(photo) = 0 then exit 0
  end
end
say 'Status: 404 Not Found'
say 'Content-Type: text/plain'
say ''
say 'No such photo.'
exit 0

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


/* The library did not load: a plain error page for the visitor, one line
   for the server's log, and exit code 1. */
nolibrary:
  say 'Status: 500 Internal Server Error'
  say 'Content-Type: text/plain'
  say ''
  say 'This page is not available at the moment.'
  call lineout 'stderr', 'photo.rexx: libtavimor.so (module TAVIMOR) could not be loaded;',
    'LD_LIBRARY_PATH='value('LD_LIBRARY_PATH', , 'ENVIRONMENT')
  exit 1
