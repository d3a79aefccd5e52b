#!/usr/bin/regina
/* photo.rexx - one uploaded badge photo for the uploads page:
   photo.rexx?id=n, for the addresses that may see that page. */
options NOEXT_COMMANDS_AS_FUNCS
if RxFuncAdd('TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs') > 10 then signal nolibrary
if TavimorLoadFuncs() <> '' then signal nolibrary
call setup

call getformdata
if wordpos(value('REMOTE_ADDR', , 'ENVIRONMENT'), admin_addresses) > 0 then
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
