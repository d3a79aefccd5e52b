/* A stored message laid out in a stem by parsesmtpmsg.
   Argument: message file.  Prints the parts and their decoded bytes. */
parse arg file .
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs
rc = parsesmtpmsg(file, 'msg.', '', '')
parts = 0
bytes = 0
do i = 5 to msg.0
  parts = parts + 1
  bytes = bytes + msg.i.4
end
say rc 'parts='parts 'bytes='bytes
exit 0
