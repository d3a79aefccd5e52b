/* The code that runs each time the library is loaded and each time the
   process exits, kept together at the front of the code segment, beside the
   dynamic linker's entry (_init): one page fault brings it all in.  Everything
   else keeps the default layout. */
SECTIONS
{
  .text.startup_path :
  {
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    *(.text.*constant_init*)
  }
}
INSERT BEFORE .text;
