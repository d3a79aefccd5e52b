// Headless Chromium walks through the example application served by
// examples/serve.sh (lighttpd on a free loopback port): it picks a day in
// the styled calendar, fills in the form with refused and then accepted
// values, uploads a photo too large for the site and then one that fits,
// downloads the PDF, finds itself greeted by name, and signs in as the
// organiser to see the photos.  Every page is saved as a screenshot in the
// work folder, at desktop size and as a phone of 390 by 844 shows it.  A
// second visitor registers with names in several scripts, which the UTF-8
// pages post as UTF-8.
//
//   node site_test.mjs LIBRARY_FOLDER WORK_FOLDER
//
// playwright-core is installed from package-lock.json into WORK_FOLDER.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, '..', '..');
const [libraryFolder, work] = process.argv.slice(2).map((p) => resolve(p));
const shots = join(work, 'screenshots');

function installPlaywright() {
  mkdirSync(work, { recursive: true });
  for (const f of ['package.json', 'package-lock.json']) copyFileSync(join(here, f), join(work, f));
  if (!existsSync(join(work, 'node_modules', 'playwright-core')))
    execFileSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: work, stdio: 'inherit' });
  return createRequire(join(work, 'package.json'))('playwright-core');
}

function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A sanitizer build's library needs its run-times preloaded into the
// interpreter that the web server starts.
function sanitizerEnv() {
  const linked = execFileSync('ldd', [join(libraryFolder, 'libtavimor.so')]).toString();
  const runtimes = [...linked.matchAll(/=>\s*(\S*lib(?:asan|ubsan)\.so\S*)/g)].map((m) => m[1]);
  if (runtimes.length === 0) return {};
  return {
    TAVIMOR_CGI_PRELOAD: runtimes.join(':'),
    ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=1',
    UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
  };
}

async function startSite(run, extra = {}) {
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const server = spawn('/bin/sh', [join(source, 'examples', 'serve.sh'), libraryFolder], {
      detached: true,
      stdio: 'ignore',
      env: {
        PATH: process.env.PATH,
        TAVIMOR_DEMO_PORT: String(port),
        TAVIMOR_DEMO_RUN: run,
        TAVIMOR_RESTART_COMMAND: '',
        TAVIMOR_SETCLOCK: 'refuse',
        ...sanitizerEnv(),
        ...extra,
      },
    });
    for (let i = 0; i < 100; i++) {
      try {
        await fetch(`http://127.0.0.1:${port}/style.css`);
        return { url: `http://127.0.0.1:${port}/`, stop: () => process.kill(-server.pid, 'SIGTERM') };
      } catch {
        if (server.exitCode !== null) break;
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    try { process.kill(-server.pid, 'SIGTERM'); } catch {}
  }
  throw new Error('the web server did not start');
}

function onPath(name) {
  for (const dir of (process.env.PATH || '/usr/bin:/bin').split(':')) {
    const p = join(dir, name);
    if (existsSync(p)) return p;
  }
  throw new Error(`${name} is not on PATH`);
}

// A 24-bit bitmap, 120 by 60 pixels unless asked: a navy badge with an
// orange band.
function badge(width = 120, height = 60) {
  const row = Math.ceil((width * 3) / 4) * 4;
  const b = Buffer.alloc(54 + row * height);
  b.write('BM', 0);
  b.writeUInt32LE(b.length, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(row * height, 34);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const band = y >= height / 3 && y < height / 2;
      const at = 54 + y * row + x * 3;
      b[at] = band ? 0x1f : 0x68; // blue, green, red
      b[at + 1] = band ? 0x7a : 0x3a;
      b[at + 2] = band ? 0xe0 : 0x1f;
    }
  return b;
}

function fifteenthOfNextMonth() {
  const now = new Date();
  const next = new Date(now.getFullYear(), now.getMonth() + 1, 15);
  const mm = String(next.getMonth() + 1).padStart(2, '0');
  return { mm, yyyy: String(next.getFullYear()) };
}

// The page as a phone shows it: the same document, with the same cookies,
// in a phone's viewport.  It must neither be zoomed out (the viewport tag)
// nor scroll sideways, and its controls must be big enough to tap.
async function phoneShot(page, phone, path) {
  const html = await page.content();
  const url = page.url();
  await phone.context().clearCookies();
  await phone.context().addCookies(await page.context().cookies());
  await phone.route(url, (r) => r.fulfill({ contentType: 'text/html; charset=utf-8', body: html }), { times: 1 });
  await phone.goto(url);
  const [scrollWidth, innerWidth] = await phone.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.equal(innerWidth, 390, `${path}: the page is laid out for ${innerWidth} pixels`);
  assert.ok(scrollWidth <= innerWidth, `${path}: ${scrollWidth} pixels wide on a ${innerWidth}-pixel phone`);
  const small = await phone.$$eval('nav a, input[type=submit], input[type=text], input:not([type]), input[type=password], label.choice',
    (els) => els.map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect().height]).filter(([, h]) => h > 0 && h < 44));
  assert.deepEqual(small, [], `${path}: controls too small to tap`);
  await phone.screenshot({ path, fullPage: true });
}

test('a visitor registers in Chromium and downloads the confirmation', async () => {
  const { chromium } = installPlaywright();
  rmSync(shots, { recursive: true, force: true });
  mkdirSync(shots, { recursive: true });
  const run = mkdtempSync('/tmp/tavimor-browser-');
  const password = 'correct horse 42';
  const settings = join(run, 'organiser.txt');
  writeFileSync(settings, `ORGANISER_PASSWORD: ${password}\n`);
  const site = await startSite(join(run, 'site'), { EXAMPLE_SETTINGS: settings });
  let plain;
  const browser = await chromium.launch({
    executablePath: onPath('chromium'),
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
    const page = await context.newPage();
    const phoneContext = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    const phone = await phoneContext.newPage();
    const shot = async (name) => {
      await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
      await phoneShot(page, phone, join(shots, `${name}-phone.png`));
    };

    await page.goto(site.url);
    assert.equal(await page.textContent('h2'), 'Welcome');
    await shot('01-home');

    // The styled calendar: the arrow shows next month, a day picks it.
    await page.click('nav >> text=Register');
    await page.waitForSelector('#picker table');
    await shot('02-calendar');
    const { mm, yyyy } = fifteenthOfNextMonth();
    await Promise.all([page.waitForNavigation(), page.click('a.cal-month-link >> text=">"')]);
    await Promise.all([page.waitForNavigation(), page.click('a.cal-day-link >> text="15"')]);
    assert.equal(await page.inputValue('#event_date'), `15/${mm}/${yyyy}`);
    await shot('03-form');

    // Refused values come back with the library's messages beside them; a
    // 2 MB photo, far above the site's limit and within the server's,
    // gets the site's own message rather than the server's error page.
    await page.fill('#fullname', '');
    await page.fill('#email', 'ann@example');
    await page.fill('#phone', '(123) 456-7890');
    await page.fill('#seats', '12');
    await page.fill('#donation', '1,23.45');
    await page.check('#lunch_vegetarian');
    await page.setInputFiles('#photo', { name: 'big.bmp', mimeType: 'image/bmp', buffer: badge(1000, 700) });
    const [refused] = await Promise.all([page.waitForNavigation(), page.click('#send')]);
    assert.equal(refused.status(), 200);
    const messages = await page.textContent('#messages');
    for (const m of ['"Your name" is mandatory', '"E-mail" contains an invalid e-mail address',
      '"Phone" contains an invalid phone number', '"Seats" must be between 1 and 10',
      '"Donation" contains an invalid currency value', '"Badge photo" holds more than 512000 bytes'])
      assert.ok(messages.includes(m), `${m} in: ${messages}`);
    assert.equal(await page.inputValue('#email'), 'ann@example');
    assert.ok(await page.isChecked('#lunch_vegetarian'));
    // Each field's message sits under its own field, in the controls' column.
    const [fieldLeft, messageLeft, messageTop, fieldBottom] = await page.$eval('#email', (input) => {
      const m = input.parentElement.querySelector('.field-message').getBoundingClientRect();
      const f = input.getBoundingClientRect();
      return [f.left, m.left, m.top, f.bottom];
    });
    assert.equal(messageLeft, fieldLeft);
    assert.ok(messageTop >= fieldBottom);
    await shot('04-refused');

    // Accepted values; the photo goes again, as file fields always do.
    await page.fill('#fullname', "Ann O'Brien");
    await page.fill('#organisation', 'Acme Ltd.');
    await page.fill('#email', 'ann@example.org');
    await page.fill('#phone', '(123) 4567890');
    await page.fill('#mobile', '+44 20 7946 0000');
    await page.fill('#seats', '2');
    await page.fill('#donation', '$12.50');
    await page.setInputFiles('#photo', { name: 'badge.bmp', mimeType: 'image/bmp', buffer: badge() });
    await Promise.all([page.waitForNavigation(), page.click('#send')]);
    assert.equal(await page.textContent('h2'), 'You are registered');
    assert.ok((await page.textContent('main')).includes('badge.bmp (BMP, 120 x 60 pixels)'));
    await shot('05-registered');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#pdf')]);
    assert.equal(download.suggestedFilename(), 'registration-1.pdf');
    const pdf = readFileSync(await download.path());
    assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
    execFileSync('qpdf', ['--check', await download.path()]);
    execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', await download.path(), join(shots, '06-confirmation')]);

    // The name cookie stays with the host (no domain: the demo runs on an
    // address), out of the page's scripts' reach, and is sent back on the
    // next page, which greets the visitor with it.
    const visitor = (await page.context().cookies()).find((c) => c.name === 'VISITOR');
    assert.ok(visitor, 'the name cookie is kept');
    assert.equal(visitor.domain, '127.0.0.1');
    assert.equal(visitor.httpOnly, true);
    assert.equal(visitor.sameSite, 'Lax');
    assert.equal(await page.evaluate(() => document.cookie.includes('VISITOR')), false);
    // The cookie brings the name back; the booking shows in the graph.
    await page.goto(site.url);
    assert.equal(await page.textContent('#greeting'), "Welcome back, Ann O'Brien! Good to see you again.");
    assert.ok(await page.isVisible('#graph img[alt="Value=2"]'));
    await shot('07-home-again');

    // The bar leads to the day's list of attendees.
    await Promise.all([page.waitForNavigation(), page.click('#graph a')]);
    assert.equal(await page.textContent('#attendees'), "Ann O'Brien, Acme Ltd. (2 seats)");
    await shot('08-day');

    // The organiser's page asks for the password; the photos stay hidden
    // from a visitor without the organiser's session.
    await page.click('nav >> text=Organiser');
    assert.ok(await page.isVisible('#password'));
    assert.equal(await page.$('#uploads'), null);
    assert.equal((await context.request.get(`${site.url}photo.rexx?id=1`)).status(), 403);
    await page.fill('#password', 'guess');
    const [wrong] = await Promise.all([page.waitForNavigation(), page.click('#signin')]);
    assert.equal(wrong.status(), 403);
    assert.ok(await page.isVisible('#refused'));
    await shot('09-signin');
    await page.fill('#password', password);
    await Promise.all([page.waitForNavigation(), page.click('#signin')]);
    const shown = await page.$eval('#uploads img', (img) => [img.complete, img.naturalWidth, img.width]);
    assert.deepEqual(shown, [true, 120, 80]);
    assert.equal(await page.textContent('#uploads tr:nth-child(2) td:last-child'), '21.1 KB');
    assert.ok(!(await page.content()).includes(password));
    const session = (await context.cookies()).find((c) => c.name === 'ORGANISER');
    assert.ok(session && session.httpOnly && /^[0-9A-F]{32}$/.test(session.value), JSON.stringify(session));
    await shot('10-organiser');
    const stranger = await browser.newContext();
    assert.equal((await stranger.request.get(`${site.url}photo.rexx?id=1`)).status(), 403);
    await stranger.addCookies([{ ...session, value: '0'.repeat(32) }]);
    assert.equal((await stranger.request.get(`${site.url}photo.rexx?id=1`)).status(), 403);
    await stranger.close();

    // Without a password in the settings the organiser's page is off.
    plain = await startSite(join(run, 'plain'));
    await page.goto(`${plain.url}admin.rexx`);
    assert.ok(await page.isVisible('#switchedoff'));
    assert.equal(await page.$('#password'), null);
    await shot('11-switched-off');
  } finally {
    await browser.close();
    site.stop();
    if (plain) plain.stop();
    await new Promise((r) => setTimeout(r, 300));
    rmSync(run, { recursive: true, force: true });
  }
});

// The pages are UTF-8, so Chromium posts names as UTF-8: the limits count
// characters, type A takes letters of every script, and the store keeps
// the names as typed.
test('names in several scripts are checked and stored as typed', async () => {
  const { chromium } = installPlaywright();
  const run = mkdtempSync('/tmp/tavimor-browser-');
  const site = await startSite(join(run, 'site'));
  const browser = await chromium.launch({
    executablePath: onPath('chromium'),
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`${site.url}register.rexx`);
    await Promise.all([page.waitForNavigation(), page.click('a.cal-month-link >> text=">"')]);
    await Promise.all([page.waitForNavigation(), page.click('a.cal-day-link >> text="15"')]);

    // 40 characters is the name's limit; in UTF-8 these are 61 bytes.
    let atLimit = 'Zoë Ñuñez Łódź Ελένη 東京 ';
    while ([...atLimit].length < 40) atLimit += 'ж';
    assert.equal([...atLimit].length, 40);
    const send = async (name, organisation) => {
      await page.fill('#fullname', name);
      await page.fill('#organisation', organisation);
      await page.fill('#email', 'zoe@example.org');
      await page.fill('#seats', '1');
      await Promise.all([page.waitForNavigation(), page.click('#send')]);
    };

    await send(`${atLimit}ж`, 'Łódź ★');
    const messages = await page.textContent('#messages');
    for (const m of ['"Your name" has been truncated. Only 40 characters are permitted.',
      '"Organisation" contains invalid characters.'])
      assert.ok(messages.includes(m), `${m} in: ${messages}`);

    const organisation = 'Ελένη & 東京 Łódź-Zoë';
    await send(atLimit, organisation);
    assert.equal(await page.textContent('h2'), 'You are registered');
    const store = readFileSync(join(run, 'site', 'data', 'registrations.txt'), 'utf8');
    assert.ok(store.includes(`|${atLimit}|${organisation}|zoe@example.org|`), store);
    // The page shows the name back as typed (ascii2html keeps UTF-8 text).
    assert.ok((await page.content()).includes(atLimit.trim()), 'the name on the page');

    // The confirmation shows the names as the characters they are: the text
    // comes back whole from the PDF, and its rendering is kept for a person.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#pdf')]);
    const file = await download.path();
    execFileSync('qpdf', ['--check', file]);
    assert.ok(readFileSync(file).length < 100 * 1024, 'the confirmation stays under 100 KB');
    const text = execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-']).toString('utf8');
    assert.ok(text.includes(atLimit.trim()), text);
    assert.ok(text.includes(organisation), text);
    mkdirSync(shots, { recursive: true });
    execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', file, join(shots, '12-confirmation-scripts')]);
  } finally {
    await browser.close();
    site.stop();
    await new Promise((r) => setTimeout(r, 300));
    rmSync(run, { recursive: true, force: true });
  }
});
