// Drives the web administration in headless Chromium: status page, settings
// form, a synchronisation request, the event log with paging and a filter,
// and, given the reference sync server, the status page during a run that a
// proxy slows down, and with two projects of which one fails.
// Usage: node browser_test.js <test host program> <artefact folder> [sync server program]
// Exits 77 (skipped) when /usr/bin/chromium or playwright-core is missing.
'use strict';

const { spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const assert = require('assert');

const CHROMIUM = '/usr/bin/chromium';
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

function startHost(program, work, args = ['45']) {
  return new Promise((resolve, reject) => {
    const host = spawn(program, [work, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('test host gave no port')), 20000);
    host.stdout.on('data', (chunk) => {
      out += chunk.toString();
      const m = out.match(/PORT (\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ host, port: Number(m[1]) });
      }
    });
    host.on('exit', (code) => reject(new Error(`test host ended early (${code})`)));
  });
}

// The reference sync server on a free port over `root`.
function startSyncServer(program, root) {
  return new Promise((resolve, reject) => {
    const server = spawn(program, ['--root', root, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('sync server gave no port')), 20000);
    server.stdout.on('data', (chunk) => {
      out += chunk.toString();
      const m = out.match(/listening.*:(\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ server, port: Number(m[1]) });
      }
    });
    server.on('exit', (code) => reject(new Error(`sync server ended early (${code})`)));
  });
}

// Forwards connections to `port`, holding every piece of the server's
// replies back for `delay` milliseconds.
function startSlowProxy(port, delay) {
  return new Promise((resolve) => {
    const proxy = net.createServer((client) => {
      const upstream = net.connect(port, '127.0.0.1');
      client.pipe(upstream);
      upstream.on('data', (piece) => {
        upstream.pause();
        setTimeout(() => {
          client.write(piece);
          upstream.resume();
        }, delay);
      });
      upstream.on('end', () => setTimeout(() => client.end(), delay));
      for (const s of [client, upstream]) s.on('error', () => { client.destroy(); upstream.destroy(); });
    });
    proxy.listen(0, '127.0.0.1', () => resolve(proxy));
  });
}

async function waitFor(condition, what, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function main() {
  const [program, artefacts, syncServerProgram] = process.argv.slice(2);
  if (!fs.existsSync(CHROMIUM)) {
    console.log(`SKIPPED: ${CHROMIUM} is not installed, the browser test cannot run`);
    process.exit(77);
  }
  // playwright-core comes from `npm install` in scripts/test.sh; a build
  // tree tested without it cannot drive the browser either.
  let chromium;
  try {
    ({ chromium } = require('playwright-core'));
  } catch (error) {
    console.log(`SKIPPED: playwright-core is not installed (npm install in ${__dirname})`);
    process.exit(77);
  }
  fs.mkdirSync(artefacts, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zelmora-browser-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zelmora-chromium-'));
  const { host, port } = await startHost(program, work);
  const base = `http://127.0.0.1:${port}`;
  let context;
  let syncServer;
  let proxy;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: true, args: FLAGS,
      viewport: { width: 800, height: 700 },
    });
    const page = context.pages()[0] || await context.newPage();
    const shot = (name) => page.screenshot({ path: path.join(artefacts, `web-${name}.png`), fullPage: true });
    const cellAfter = (label) => page.locator(`xpath=//td[p[normalize-space()="${label}"]]/following-sibling::td[1]`).innerText();

    const redCell = (label) => page.locator(`xpath=//td[p[normalize-space()="${label}"]]/following-sibling::td[1]`)
      .evaluate((td) => getComputedStyle(td).backgroundColor);

    // Status page: title, both pictures loaded at their sizes, colours applied.
    await page.goto(`${base}/index.html`);
    assert.strictEqual(await page.title(), 'Zelmora Client');
    // The run at the start found no server: its error in a red row.
    await waitFor(async () => {
      await page.goto(`${base}/index.html`);
      return (await page.locator('xpath=//td[p[normalize-space()="Zadnja greška"]]').count()) === 1;
    }, 'the failed first run on the status page');
    assert.strictEqual(await redCell('Zadnja greška'), 'rgb(204, 0, 0)');
    assert.ok((await cellAfter('Zadnja greška')).length > 0);
    const pictures = await page.$$eval('img', (imgs) => imgs.map((i) => `${i.naturalWidth}x${i.naturalHeight}`));
    assert.deepStrictEqual(pictures, ['300x80', '293x30']);
    const valueCell = await page.locator('td[bgcolor="#FD5200"]').first()
      .evaluate((td) => getComputedStyle(td).backgroundColor);
    assert.strictEqual(valueCell, 'rgb(253, 82, 0)');
    const linkColour = await page.locator('a', { hasText: 'Postavke' })
      .evaluate((a) => getComputedStyle(a).color);
    assert.strictEqual(linkColour, 'rgb(253, 82, 0)');
    assert.strictEqual(await cellAfter('Server'), '127.0.0.1');
    assert.strictEqual(await cellAfter('Port'), '9');
    // The newest event: its display text, date first, then "  - " and the text.
    assert.match(await cellAfter('Zadnja poruka'), /^\S+ .* - \S/);
    await shot('1-status');

    // Settings: follow the link, change everything, including a folder name
    // with Croatian letters.
    await page.click('text=Postavke');
    assert.match(page.url(), /postavke\.html$/);
    assert.strictEqual(await page.inputValue('input[name="server"]'), '127.0.0.1');
    await shot('2-settings');
    const root = path.join(work, 'Mapa čćžšđ');
    // Still loopback, on a port where nothing listens: the requested run
    // fails at once and contacts nothing else.
    await page.fill('input[name="server"]', 'localhost');
    await page.fill('input[name="port"]', '1');
    await page.fill('input[name="pollinterval"]', '15');
    await page.fill('input[name="rootpath"]', root);
    await Promise.all([page.waitForNavigation(), page.click('input[value="Postavi"]')]);
    assert.match(page.url(), /\/postavke\.html$/);
    assert.strictEqual(await page.inputValue('input[name="port"]'), '1');
    assert.strictEqual(await page.inputValue('input[name="rootpath"]'), root);
    assert.ok(fs.statSync(root).isDirectory(), 'the new root folder exists on disk');
    await page.click('text=Natrag');
    assert.strictEqual(await cellAfter('Server'), 'localhost');
    assert.strictEqual(await cellAfter('Port'), '1');
    assert.strictEqual(await cellAfter('Poll interval'), '15 min.');
    assert.strictEqual(await cellAfter('Korjenska mapa'), root);
    await shot('3-status-after-settings');

    // A run on request: the event log shows it was started.
    await Promise.all([page.waitForNavigation(), page.click('input[value="Sinhroniziraj"]')]);
    assert.match(page.url(), /\/index\.html$/);
    await page.click('text=Sve poruke');
    assert.match(page.url(), /eventlog\.html$/);
    const texts = await page.locator('xpath=//tr[td]/td[3]').allInnerTexts();
    assert.ok(texts.some((t) => t === 'Pokrenuta sinkronizacija'), 'run request logged');
    const ids = await page.locator('xpath=//tr[td[3]]/td[1]').allInnerTexts();
    assert.strictEqual(ids.length, 20);
    assert.strictEqual(ids[0], '1');
    await shot('4-eventlog');

    // Paging with the links.
    await page.click('a:text-is(">")');
    assert.match(page.url(), /page=2/);
    const page2 = await page.locator('xpath=//tr[td[3]]/td[1]').allInnerTexts();
    assert.strictEqual(page2[0], '21');
    await page.click('a:text-is("<")');
    assert.strictEqual((await page.locator('xpath=//tr[td[3]]/td[1]').allInnerTexts())[0], '1');

    // Filter typed in capitals with Croatian letters matches lower case too.
    await page.fill('input[name="filter"]', 'GREŠKA BROJ');
    await Promise.all([page.waitForNavigation(), page.click('input[value="Traži"]')]);
    const filtered = await page.locator('xpath=//tr[td[3]]/td[3]').allInnerTexts();
    assert.strictEqual(filtered.length, 4, filtered.join('|'));
    assert.ok(filtered.every((t) => /^Probna GREŠKA broj \d+: čćžšđ$/.test(t)), filtered.join('|'));
    assert.strictEqual(await page.inputValue('input[name="filter"]'), 'GREŠKA BROJ');
    await shot('5-eventlog-filtered');

    // A run in progress: the page has one more row with the run's progress
    // line, and reloads itself while the run goes on; afterwards neither.
    if (syncServerProgram) {
      const serverRoot = path.join(work, 'server');
      const big = path.join(serverRoot, 'probni', 'veliko');
      fs.mkdirSync(big, { recursive: true });
      for (let i = 0; i < 40; i++) fs.writeFileSync(path.join(big, `${i}.bin`), crypto.randomBytes(50000));
      syncServer = await startSyncServer(syncServerProgram, serverRoot);
      proxy = await startSlowProxy(syncServer.port, 200);
      const mirror = path.join(work, 'zrcalo');
      await page.goto(`${base}/postavke.html`);
      await page.fill('input[name="server"]', '127.0.0.1');
      await page.fill('input[name="port"]', String(proxy.address().port));
      await page.fill('input[name="rootpath"]', mirror);
      await Promise.all([page.waitForNavigation(), page.click('input[value="Postavi"]')]);
      await page.goto(`${base}/index.html`);
      await Promise.all([page.waitForNavigation(), page.click('input[value="Sinhroniziraj"]')]);
      const progressRow = () => page.locator('xpath=//td[p[normalize-space()="U tijeku"]]');
      await waitFor(async () => {
        await page.goto(`${base}/index.html`);
        return (await progressRow().count()) === 1 &&
          /^Sinkronizacija projekta probni: [1-9]\d* od 41 izmjena, .* kB\/s/.test(await cellAfter('U tijeku'));
      }, 'a transfer on the status page');
      assert.strictEqual(await page.locator('meta[http-equiv="refresh"]').getAttribute('content'), '3');
      await shot('6-status-during-a-run');
      await waitFor(async () => {
        await page.goto(`${base}/index.html`);
        return (await progressRow().count()) === 0;
      }, 'the end of the run');
      assert.strictEqual(await page.locator('meta[http-equiv="refresh"]').count(), 0);
      assert.match(await cellAfter('Zadnja poruka'), /Sinkronizacija projekta probni završena, 41 izmjena$/);
      assert.strictEqual(fs.readdirSync(path.join(mirror, 'veliko')).length, 40);
      // One project and a good run: no row of the runs.
      for (const label of ['Zadnja greška', 'Zadnji prolaz']) {
        assert.strictEqual(await page.locator(`xpath=//td[p[normalize-space()="${label}"]]`).count(), 0, label);
      }

      // Two projects, the second unknown to the server: the run fails there.
      const work2 = fs.mkdtempSync(path.join(os.tmpdir(), 'zelmora-browser-'));
      const second = await startHost(program, work2, ['0', String(syncServer.port), 'nepoznati &lt;b&gt;']);
      try {
        const base2 = `http://127.0.0.1:${second.port}`;
        await waitFor(async () => {
          await page.goto(`${base2}/index.html`);
          return (await page.locator('xpath=//td[p[normalize-space()="Zadnji prolaz"]]').count()) === 1;
        }, 'the two-project run on the status page');
        // The error as the system log has it: one line, with the project.
        assert.strictEqual(await cellAfter('Zadnja greška'),
          'Unknown project nepoznati <b> (projekt nepoznati <b>)');
        assert.strictEqual(await redCell('Zadnja greška'), 'rgb(204, 0, 0)');
        assert.match(await cellAfter('Projekt probni'),
          /^Zadnja sinhronizacija: \S+ \S+; zadnji pokušaj uspio \(trajanje \d+ s, 41 datoteka, .*B\)$/);
        assert.strictEqual(await redCell('Projekt probni'), 'rgb(253, 82, 0)');
        assert.match(await cellAfter('Projekt nepoznati <b>'),
          /^Zadnja sinhronizacija: \(nije definirano\); zadnji pokušaj nije uspio: Unknown project nepoznati <b> \(projekt nepoznati <b>\) \(trajanje/);
        assert.strictEqual(await redCell('Projekt nepoznati <b>'), 'rgb(204, 0, 0)');
        assert.match(await cellAfter('Zadnji prolaz'), /^trajanje \d+ s, 41 datoteka, .*B$/);
        await shot('7-status-failure-two-projects');
      } finally {
        second.host.kill('SIGTERM');
        await new Promise((resolve) => second.host.on('exit', resolve));
        fs.rmSync(work2, { recursive: true, force: true });
      }
    }
    console.log('browser test passed; screenshots in', artefacts);
  } finally {
    if (context) await context.close();
    if (proxy) proxy.close();
    if (syncServer) syncServer.server.kill('SIGTERM');
    host.kill('SIGTERM');
    await new Promise((resolve) => host.on('exit', resolve));
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
