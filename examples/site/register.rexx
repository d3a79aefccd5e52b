#!/usr/bin/regina
/* register.rexx - the registration of the example workshop site.
   Without form data it shows the date picker (a styled calendar whose
   JavaScript posts the chosen day back here); a posted day opens the
   registration form; the posted form is checked field by field and is
   either shown again with the messages or stored, confirmed and mailed. */
options NOEXT_COMMANDS_AS_FUNCS
if RxFuncAdd('TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs') > 10 then signal nolibrary
if TavimorLoadFuncs() <> '' then signal nolibrary
call setup

call getformdata 'OS2ENVIRONMENT'
if content_type = 'MULTIPART/FORM-DATA' then call registration
else do
  today = dateadjust('TODAY', 0)
  if getfielddata('event_date', 10, 'D', 'I', 'picked') = 0 then do
    call getfielddata 'shown', 7, 'T', , 'shown'
    /* The month arrows post the first day of another month; a day of the
       month on show is the visitor's choice. */
    if substr(picked, 4) <> shown then call pickday substr(picked, 4, 2), substr(picked, 7, 4)
    else if datedifference(today, picked) < 0 then call pickday substr(picked, 4, 2), substr(picked, 7, 4), pick_past
    else if datedifference(today, picked) > 365 then call pickday substr(picked, 4, 2), substr(picked, 7, 4), pick_too_far
    else call showform picked
  end
  else call pickday substr(today, 4, 2), substr(today, 7, 4)
end
exit 0

/* The month calendar to pick a day from, each day noting its bookings. */
pickday:
  parse arg month, year, problem
  opts.0 = 0
  call option 'HEADERCOLOUR: #1F3A68'
  call option 'TODAYCOLOUR: #FFF0D0'
  call option 'BLANKDAYCOLOUR: #F4F1EA'
  call option 'WEEKSTART: MONDAY'
  call option 'WIDTH: 420'
  call option 'CGISCRIPT: register.rexx'
  call option 'CGIFORMFIELDS: <input type="hidden" name="shown" value="'month'-'year'">'
  call option 'CALCSSMONTHLINKS: cal-month-link'
  call option 'CALCSSHEADERTEXT: cal-header'
  call option 'CALCSSMONTHTEXT: cal-weekday'
  call option 'CALCSSDAYTEXT: cal-day'
  call option 'CALCSSDAYLINK: cal-day-link'
  drop notes.
  call gettextcollection store, 'REGISTRATION', 'reg.'
  do i = 1 to reg.0
    parse var reg.i . '|' day '-' m '-' y '|' . '|' . '|' . '|' . '|' . '|' . '|' seats '|'
    if m = month & y = year then do
      d = day + 0
      if symbol('booked.d') <> 'VAR' then booked.d = 0
      booked.d = booked.d + seats
      notes.d = booked.d 'booked'
    end
  end
  call buildhtmlcsscalendar month + 0, year, 'calendar', 'opts.', 'notes.'
  content = '<p>'pick_intro'</p>'
  if problem <> '' then content = content'<p class="messages">'problem'</p>'
  content = content'<div id="picker">'calendar'</div>'
  call showpage pick_title
  return

option:
  n = opts.0 + 1
  opts.n = arg(1)
  opts.0 = n
  return

/* The empty form for a chosen day; the name comes from the cookie. */
showform:
  parse arg day
  f_event_date = translate(day, '/', '-')
  f_weekday = dateweekday(day)
  f_fullname = visitor()
  call ascii2html 'f_fullname'
  f_seats = 1
  c_lunch_standard = 'checked'
  messages = ''
  call formpage
  return

formpage:
  if gettextfile(templates'register.html', 'content') <> 0 then call cgiscripterror
  call showpage form_title
  return

/* The posted form: every field through getfielddata, then the checks
   the types cannot make (ranges, the photo), then store or show again. */
registration:
  refused.0 = 0
  call field 'event_date', 10, 'D', 'I', 'M', 'Workshop day'
  call field 'fullname', 40, 'T', '', 'M', 'Your name'
  call field 'organisation', 40, 'A', '', 'V', 'Organisation'
  call field 'email', 60, 'E', '', 'M', 'E-mail'
  call field 'phone', 20, 'P', 'D', 'V', 'Phone'
  call field 'mobile', 20, 'P', 'I', 'V', 'Mobile'
  call field 'seats', 2, 'I', 'P', 'M', 'Seats'
  call field 'distance', 8, 'N', 'P', 'V', 'Distance'
  call field 'donation', 10, 'C', '', 'V', 'Donation'
  call getfielddata 'lunch', 12, 'B', 'STANDARD', 'f_lunch'
  call getfielddata 'newsletter', 3, 'B', 'NO', 'f_newsletter'
  if wordpos(f_lunch, 'STANDARD VEGETARIAN NONE') = 0 then f_lunch = 'STANDARD'
  if f_newsletter <> 'YES' then f_newsletter = 'NO'

  if status.seats = 0 & (f_seats < 1 | f_seats > 10) then call refuse 'seats', form_seats_range
  if status.event_date = 0 then do
    if datewithinrange('TODAY', dateadjust('TODAY', 365), f_event_date) <> 0 then
      call refuse 'event_date', form_day_range
  end

  photo_file = ''
  photo_status = getfielddata('photo', photo_limit, 'F', , 'photo')
  if photo_status = 1 then call refuse 'photo', changestr('%LIMIT%', form_photo_size, photo_limit)
  else if photo_status = 0 & photo_size > 0 then call keepphoto

  if refused.0 > 0 then do
    if photo_file <> '' then call deletefile photo_file
    call redisplay
    return
  end
  call store
  return

/* One field: its value in F_name, its status in STATUS.name, and when it
   is refused the library's message beside the field and in the list. */
field:
  parse arg fname, limit, type, format, flags, display
  fname = translate(fname)
  message = ''
  s = getfielddata(fname, limit, type, format, 'f_'fname, flags, display)
  status.fname = s
  if s = 4 | s = 3 then do
    if flags = 'M' then do
      if message = '' then message = 'The field "'display'" is mandatory.'
      call refuse fname, message
    end
    else call value 'f_'fname, ''
  end
  else if s <> 0 then call refuse fname, message
  return

refuse:
  parse arg fname, text
  fname = translate(fname)
  call ascii2html 'text'
  n = refused.0 + 1
  refused.n = text
  refused.0 = n
  call value 'm_'fname, '<span class="field-message">'text'</span>'
  status.fname = 'refused'
  return

/* The upload is kept only as an image whose size the library can read. */
keepphoto:
  safe = photo_name
  if lastpos('\', safe) > 0 then safe = substr(safe, lastpos('\', safe) + 1)
  if lastpos('/', safe) > 0 then safe = substr(safe, lastpos('/', safe) + 1)
  safe = translate(safe, '', xrange('00'x, '2C'x) || '/:;<=>?@[\]^`{|}~' || xrange('7F'x, 'FF'x), '_')
  safe = strip(safe, 'L', '.')
  extension = translate(substr(safe, lastpos('.', safe) + 1))
  if lastpos('.', safe) = 0 | wordpos(extension, 'GIF JPG JPEG BMP') = 0 then do
    call refuse 'photo', form_photo_type
    return
  end
  photo_file = uploads'/new-'c2x(charin('/dev/urandom', , 6))'.'extension
  call stream '/dev/urandom', 'c', 'close'
  if writetofile(photo_file, 'photo') <> 0 | getimagesize(photo_file) = '' then do
    call deletefile photo_file
    photo_file = ''
    call refuse 'photo', form_photo_type
    return
  end
  photo_safe = right(safe, min(length(safe), 60))
  return

/* The form again, with the visitor's values and the messages. */
redisplay:
  messages = '<div class="messages" id="messages"><p>'form_refused'</p><ul>'
  do i = 1 to refused.0
    messages = messages'<li>'refused.i'</li>'
  end
  messages = messages'</ul></div>'
  if dateverify(f_event_date) = 0 then f_weekday = dateweekday(f_event_date)
  f_event_date = translate(f_event_date, '/', '-')
  do i = 1 to words(fieldnames)
    call ascii2html 'f_'word(fieldnames, i)
  end
  call ascii2html 'f_event_date'
  call value 'c_lunch_'f_lunch, 'checked'
  if f_newsletter = 'YES' then c_newsletter = 'checked'
  call formpage
  return

/* Store the registration, remember the visitor, mail and confirm. */
store:
  key = c2x(charin('/dev/urandom', , 8))
  call stream '/dev/urandom', 'c', 'close'
  /* Registration numbers: each registration appends its key as a ticket
     (an append is one locked write, so tickets never collide) and takes the
     place of its ticket as its number, so that two requests at once never
     share one.  A store from before tickets keeps its numbers: its last
     NEXTID, never written again, is where the tickets' numbers begin. */
  if gettextstring(store, 'NEXTID', 'first') <> 0 | \datatype(first, 'W') then first = 1
  ticket = key
  call addtextstring store, 'TICKET', 'ticket'
  call gettextcollection store, 'TICKET', 'tickets.'
  /* Keys are compared strictly: a key such as 539340661677E335 reads as a
     number, and a plain comparison of numbers would not do for keys. */
  do place = tickets.0 to 1 by -1 until tickets.place == key
  end
  if place = 0 then place = tickets.0 + 1  /* the store could not be written */
  id = first + place - 1
  if photo_file <> '' then do
    final = uploads'/'id'-'photo_safe
    if renamefile(photo_file, final) = 0 then photo_file = final
  end
  /* A text string ends at its line end and the record's fields at a bar. */
  record = id'|'f_event_date'|'key
  do i = 1 to words(fieldnames)
    record = record'|'translate(value('f_'word(fieldnames, i)), '  /', '0d0a'x'|')
  end
  record = record'|'f_lunch'|'f_newsletter'|'photo_file
  call addtextstring store, 'REGISTRATION', 'record'

  /* The name goes into the cookie as it is: httpcookie writes every byte a
     cookie may not hold as %HH, and url2ascii reads it back.  An address
     or a one-word host (a demo on 127.0.0.1) gives a host-only cookie;
     the page's scripts never need it (HttpOnly), and other sites' forms
     do not send it along (SameSite=Lax). */
  visitor = f_fullname
  cookie = ''
  if visitor <> '' then do
    /* A server without a name of its own answers for the host asked for. */
    domain = server_name
    if domain = '' then domain = http_host
    cookie = httpcookie('SET', domain, '/', gmttimestamp('NOW', 'TZ', 30 * 86400), 'visitor',,
      'HttpOnly SameSite=Lax')
  end

  mail_note = ''
  if smtp_relay <> '' then call mail
  f_weekday = dateweekday(f_event_date)
  do i = 1 to words(fieldnames)
    call ascii2html 'f_'word(fieldnames, i)
  end
  if f_donation = '' then f_donation = '-'
  f_lunch = translate(f_lunch, xrange('a', 'z'), xrange('A', 'Z'))
  if photo_file = '' then f_photo_note = '-'
  else do
    parse value getimagesize(photo_file) with type width height
    f_photo_note = photo_safe '('type',' width 'x' height 'pixels)'
  end
  call ascii2html 'f_photo_note'
  reg_id = id
  pdf_link = 'confirm.rexx?id='id'&amp;key='key
  if gettextfile(templates'done.html', 'content') <> 0 then call cgiscripterror
  call showpage done_title, cookie
  return

mail:
  host = http_host
  if verify(host, 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]') > 0 then host = server_name
  link = 'http://'host'/confirm.rexx?id='id'&key='key
  crlf = '0d0a'x
  mailtext = 'Dear' f_fullname','crlf crlf ,
    || 'you are registered for' site_title 'on' dateweekday(f_event_date) f_event_date ,
    || ' with' f_seats 'seat(s), registration number' id'.'crlf crlf ,
    || 'Your confirmation: 'link || crlf
  replyto = smtp_replyto
  status = sendsmtp(smtp_relay, smtp_sender, f_email, mail_subject, 'mailtext')
  if status = 0 then mail_note = '<p class="notice" id="mailnote">'changestr('%EMAIL%', done_mail_sent, f_email)'</p>'
  else mail_note = '<p class="messages" id="mailnote">'changestr('%STATUS%', done_mail_failed, status)'</p>'
  return

/* The visitor's name from the cookie set at an earlier registration. */
visitor:
  cookies = ' 'translate(http_cookie, ' ', ';')
  parse var cookies ' VISITOR=' remembered .
  return translate(decodestring(remembered), "'", '`')

setup:
  parse source . . me
  site = left(me, lastpos('/', me) - 1)
  home = left(site, lastpos('/', site) - 1)
  templates = home'/templates/'
  call getalltextstrings home'/texts.txt'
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
  fieldnames = 'fullname organisation email phone mobile seats distance donation'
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
  call lineout 'stderr', 'register.rexx: libtavimor.so (module TAVIMOR) could not be loaded;',
    'LD_LIBRARY_PATH='value('LD_LIBRARY_PATH', , 'ENVIRONMENT')
  exit 1
