/* A short message with one file attachment sent through sendsmtp.
   Arguments: relay (host:port or smtp://host:port), file to attach. */
parse arg relay file
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs
body = 'The file you asked for is attached.' || '0d0a'x || 'Regards'
attach.0 = 1
attach.1 = file
say sendsmtp(relay, 'shop@site.test', 'customer@dest.test', 'Your file', 'body', 'attach.')
exit 0
