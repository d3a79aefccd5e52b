/* A form handler with the library: getformdata once, then getfielddata for
   each field.  Argument: the number of text fields (named f1, f2, ...);
   multipart requests also carry the file field "upload".
   Prints the count of fields read and the bytes of their values. */
parse arg count .
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs
call getformdata
fields = 0
bytes = 0
do i = 1 to count
  if getfielddata('f'i, 0, 'T', '', 'value') = 0 then do
    fields = fields + 1
    bytes = bytes + length(value)
  end
end
if pos('multipart', value('CONTENT_TYPE', , 'ENVIRONMENT')) > 0 then
  if getfielddata('upload', 0, 'F', '', 'file') = 0 then do
    fields = fields + 1
    bytes = bytes + file_size
  end
say 'fields='fields 'bytes='bytes
exit 0
