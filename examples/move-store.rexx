#!/usr/bin/regina
/* move-store.rexx FROM TO
   Copies every entry of the text-string store FROM into the store TO, in
   order, through the library's own functions: a file into a database store
   when a site grows onto several machines, or a database store back into a
   file.  Either name is a file or a postgresql:// address with store=.
   TO must hold no entries yet, so that a copy run twice never doubles them;
   FROM is left as it is.  Lines without a colon (comments, empty lines) are
   not entries and are not copied.  Stop the site's writers while it runs.
   Exit code 0 when every entry was copied, 1 otherwise. */
options NOEXT_COMMANDS_AS_FUNCS
parse arg from to .
if from = '' | to = '' then do
  say 'usage: move-store.rexx FROM TO'
  exit 1
end
signal on syntax name nolibrary
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs
signal off syntax

if getalltextcollection(to, 'present.') <> 0 then call fail 'cannot read' to
if present.0 > 0 then call fail to 'already holds' present.0 'entries'
/* The names come beside the texts, in the store's order. */
getalltextcollection_names = 'name.'
if getalltextcollection(from, 'text.') <> 0 then call fail 'cannot read' from
drop getalltextcollection_names
/* A store that cannot be read reads as empty: nothing to copy is a failure. */
if text.0 = 0 then call fail from 'holds no entries or cannot be read'
do i = 1 to text.0
  entry = text.i
  if addtextstring(to, name.i, 'entry') <> 0 then
    call fail 'entry' i 'of' text.0 '('name.i') could not be written; the first' i - 1 'are in' to
end
/* Read back: the same texts under the same names, in the same order. */
getalltextcollection_names = 'copied_name.'
if getalltextcollection(to, 'copied.') <> 0 | copied.0 <> text.0 then call fail to 'does not read back'
do i = 1 to text.0
  if copied.i \== text.i | copied_name.i \== name.i then call fail to 'reads back otherwise at entry' i
end
say 'copied' text.0 'entries'
exit 0

fail:
  say 'move-store:' arg(1)
  exit 1

nolibrary:
  say 'move-store: the TAVIMOR library cannot be loaded (LD_LIBRARY_PATH?)'
  exit 1
