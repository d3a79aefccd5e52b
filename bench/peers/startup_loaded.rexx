/* The smallest script that loads the library: the start-up it adds. */
call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'
call TavimorLoadFuncs
exit 0
