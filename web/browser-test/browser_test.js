// Drives the web administration in headless Chromium: status page, settings
// form, a synchronisation request, the event log with paging and a filter.
// Usage: node browser_test.js <test host program> <artefact folder>
// Exits 77 (skipped) when /usr/bin/chromium is missing.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const assert = require('assert');

const CHROMIUM = '/usr/bin/chromium';
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

function startHost(program, work) {
  return new Promise((resolve, reject) => {
    const host = spawn(program, [work, '45'], { stdio: ['ignore', 'pipe', 'inherit'] });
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

async function main() {
  const [program, artefacts] = process.argv.slice(2);
  if (!fs.existsSync(CHROMIUM)) {
    console.log(`SKIPPED: ${CHROMIUM} is not installed, the browser test cannot run`);
    process.exit(77);
  }
  const { chromium } = require('playwright-core');
  fs.mkdirSync(artefacts, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zelmora-browser-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zelmora-chromium-'));
  const { host, port } = await startHost(program, work);
  const base = `http://127.0.0.1:${port}`;
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: true, args: FLAGS,
      viewport: { width: 800, height: 700 },
    });
    const page = context.pages()[0] || await context.newPage();
    const shot = (name) => page.screenshot({ path: path.join(artefacts, `web-${name}.png`), fullPage: true });
    const cellAfter = (label) => page.locator(`xpath=//td[p[normalize-space()="${label}"]]/following-sibling::td[1]`).innerText();

    // Status page: title, both pictures loaded at their sizes, colours applied.
    await page.goto(`${base}/index.html`);
    assert.strictEqual(await page.title(), 'Zelmora Client');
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
    console.log('browser test passed; screenshots in', artefacts);
  } finally {
    if (context) await context.close();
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
