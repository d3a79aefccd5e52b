/* A PDF document from a markup file with buildpdf, written to a file.
   Arguments: markup file, PDF file. */
parse arg markup pdf
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs
doc = charin(markup, 1, chars(markup))
call stream markup, 'C', 'CLOSE'
rc = buildpdf('doc')
call charout pdf, doc, 1
call stream pdf, 'C', 'CLOSE'
say rc length(doc)
exit 0
