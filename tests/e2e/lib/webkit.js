// WebKitGTK, the window's own engine, for the page tests: Debian's
// WebKitWebDriver starts MiniBrowser in automation mode under an Xvfb of its
// own, and selenium-webdriver speaks to it. Each context is one browser
// session behind a loopback proxy of its own, which gives the tests what
// plain WebDriver lacks: the requests the page sends, answers put in place of
// the program's (route), scripts that run before the page's (addInitScript)
// and the page's script errors. The page object offers the calls of
// playwright-core's Page that the tests use, with CSS selectors only.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { Builder, By, Key, Origin } = require('selenium-webdriver');
const paths = require('./paths');
const { freePort, until } = require('./util');

const MINIBROWSER = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const PREFIX = '/__pruebas/';
// As long as a page call of lib/tolvane.js's Chromium waits (ESPERA).
const DEFAULT_TIMEOUT = 60000;

// An Xvfb that picks its own free display and names it on a pipe.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawnChild('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let got = '';
    x.stdio[3].on('data', (b) => {
      got += b;
      if (got.includes('\n')) resolve({ proc: x, display: ':' + got.trim() });
    });
    x.once('exit', (code) => reject(new Error('Xvfb ended with ' + code)));
    x.once('error', reject);
  });
}

// Children that outlive a test process left in the middle are ended with it.
const children = new Set();
function spawnChild(cmd, args, opts) {
  const p = spawn(cmd, args, opts);
  children.add(p);
  p.once('exit', () => children.delete(p));
  return p;
}
process.once('exit', () => { for (const p of children) { try { p.kill('SIGTERM'); } catch (e) { /* gone */ } } });

// A new log file of this test process: named after its test file, its
// process and a count.
let logs = 0;
function logFile() {
  const dir = path.join(paths.build, 'webkit-logs');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.basename(process.argv[1] || 'node', '.js');
  return path.join(dir, `${file}-${process.pid}-${++logs}.log`);
}

async function stop(p) {
  if (p && p.exitCode === null && p.signalCode === null) {
    p.kill('SIGTERM');
    await new Promise((r) => p.once('exit', r));
  }
}

// Playwright's URL globs: "**" any text, "*" any text without "/", the rest literal.
function globRegExp(glob) {
  let re = '';
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === '*' && glob[i + 1] === '*') { re += '.*'; i++; } else if (c === '*') re += '[^/]*';
    else re += c.replace(/[.+?^${}()|[\]\\]/g, '\\$&');
  }
  return new RegExp('^' + re + '$');
}

// What the page reports on its own: uncaught errors, refused content and console errors.
const REPORTER = `(() => {
  const send = (s) => { try { navigator.sendBeacon('${PREFIX}problema', String(s)); } catch (e) {} };
  addEventListener('error', (e) => send('script error: ' + e.message));
  addEventListener('unhandledrejection', (e) => send('script error: ' + ((e.reason && e.reason.message) || e.reason)));
  addEventListener('securitypolicyviolation', (e) => send('error: Content Security Policy: ' + e.violatedDirective + ' ' + e.blockedURI));
  const orig = console.error;
  console.error = function (...a) { send('error: ' + a.map(String).join(' ')); return orig.apply(this, a); };
})();`;

class Request {
  constructor(method, url, headers, body) {
    this._m = method;
    this._u = url;
    this._h = headers;
    this._b = body;
  }
  method() { return this._m; }
  url() { return this._u; }
  headers() { return this._h; }
  postData() { return this._b.length ? this._b.toString('utf8') : null; }
}

class Response {
  constructor(status, headers, body) {
    this._s = status;
    this._h = headers;
    this._b = body;
  }
  status() { return this._s; }
  headers() { return this._h; }
  async body() { return this._b; }
  async text() { return this._b.toString('utf8'); }
  async json() { return JSON.parse(this._b.toString('utf8')); }
}

// One exchange through the proxy, to the program or answered by the test.
function upstream(req, body) {
  return new Promise((resolve, reject) => {
    const u = new URL(req.url());
    const headers = { ...req.headers() };
    delete headers['proxy-connection'];
    delete headers['accept-encoding'];
    const r = http.request({ host: u.hostname, port: u.port, path: u.pathname + u.search, method: req.method(), headers }, resolve);
    r.on('error', reject);
    r.end(body);
  });
}
function readAll(stream) {
  return new Promise((resolve, reject) => {
    const parts = [];
    stream.on('data', (b) => parts.push(b));
    stream.on('end', () => resolve(Buffer.concat(parts)));
    stream.on('error', reject);
  });
}

class Proxy {
  constructor(ctx) {
    this.ctx = ctx;
    this.server = http.createServer((q, s) => this.handle(q, s).catch(() => { try { s.destroy(); } catch (e) {} }));
    this.server.on('connect', (q, sock) => sock.end('HTTP/1.1 502 Bad Gateway\r\n\r\n'));
  }
  async listen() {
    await new Promise((r) => this.server.listen(0, '127.0.0.1', r));
    return this.server.address().port;
  }
  close() {
    this.server.closeAllConnections();
    return new Promise((r) => this.server.close(r));
  }
  async handle(q, s) {
    const u = new URL(q.url);
    const body = await readAll(q);
    if (u.pathname === PREFIX + 'inicio.js') {
      s.writeHead(200, { 'content-type': 'text/javascript', 'cache-control': 'no-store' });
      s.end([REPORTER, ...this.ctx.initScripts].join('\n'));
      return;
    }
    if (u.pathname === PREFIX + 'problema') {
      this.ctx.problem(body.toString('utf8'));
      s.writeHead(204).end();
      return;
    }
    const req = new Request(q.method, q.url, q.headers, body);
    for (const fn of this.ctx.requestListeners()) fn(req);
    const route = this.ctx.routeFor(q.url);
    if (route) {
      let answered = false;
      const r = {
        request: () => req,
        fetch: async () => {
          const res = await upstream(req, body);
          return new Response(res.statusCode, res.headers, await readAll(res));
        },
        fulfill: async (o = {}) => {
          answered = true;
          let data = o.body !== undefined ? Buffer.from(o.body) : o.response ? o.response._b : Buffer.alloc(0);
          const headers = { ...(o.response ? o.response.headers() : {}), ...(o.headers || {}) };
          if (o.json !== undefined) {
            data = Buffer.from(JSON.stringify(o.json));
            headers['content-type'] = 'application/json';
          }
          if (o.contentType) headers['content-type'] = o.contentType;
          delete headers['transfer-encoding'];
          headers['content-length'] = String(data.length);
          s.writeHead(o.status || (o.response ? o.response.status() : 200), headers);
          s.end(data);
        },
        continue: async () => { answered = true; await this.pass(req, body, s); },
      };
      await route(r);
      if (!answered) await this.pass(req, body, s);
      return;
    }
    await this.pass(req, body, s);
  }
  // The program's answer; a page gets the script tag that runs the init scripts first.
  async pass(req, body, s) {
    const res = await upstream(req, body);
    if (req.method() === 'GET' && /^text\/html/.test(res.headers['content-type'] || '')) {
      let html = (await readAll(res)).toString('utf8');
      const tag = `<script src="${PREFIX}inicio.js"></script>`;
      const m = /<head[^>]*>/i.exec(html);
      html = m ? html.slice(0, m.index + m[0].length) + tag + html.slice(m.index + m[0].length) : tag + html;
      const headers = { ...res.headers, 'content-length': String(Buffer.byteLength(html)) };
      delete headers['transfer-encoding'];
      s.writeHead(res.statusCode, headers);
      s.end(html);
      return;
    }
    s.writeHead(res.statusCode, res.headers);
    res.pipe(s);
  }
}

// Playwright's key names as WebDriver's key codes.
const KEYS = {
  Escape: Key.ESCAPE, Enter: Key.ENTER, Tab: Key.TAB, Backspace: Key.BACK_SPACE, Delete: Key.DELETE,
  ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT, ArrowUp: Key.ARROW_UP, ArrowDown: Key.ARROW_DOWN,
  Home: Key.HOME, End: Key.END, PageUp: Key.PAGE_UP, PageDown: Key.PAGE_DOWN,
  Shift: Key.SHIFT, Control: Key.CONTROL, Alt: Key.ALT, Meta: Key.META, Space: ' ',
};
function keyOf(name) {
  if (name in KEYS) return KEYS[name];
  if ([...name].length === 1) return name;
  throw new Error('unknown key ' + name);
}

const IS_VISIBLE = `(el) => { if (!el) return false; const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden'; }`;

class Page {
  constructor(ctx, driver) {
    this.ctx = ctx;
    this.driver = driver;
    this.listeners = { request: [] };
    // Calls from the test itself, outside the page.
    this.request = { get: (url) => fetch(url) };
    const self = this;
    this.keyboard = {
      async press(key) {
        const parts = key === '+' ? ['+'] : key.split('+');
        const a = self.driver.actions();
        for (const k of parts) a.keyDown(keyOf(k));
        for (const k of parts.reverse()) a.keyUp(keyOf(k));
        await a.perform();
      },
      async type(text, opts = {}) {
        for (const c of text) {
          const a = self.driver.actions().keyDown(c).keyUp(c);
          await a.perform();
          if (opts.delay) await new Promise((r) => setTimeout(r, opts.delay));
        }
      },
    };
    this.mouse = {
      move: (x, y) => self.driver.actions().move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 0 }).perform(),
      down: () => self.driver.actions().press().perform(),
      up: () => self.driver.actions().release().perform(),
      async click(x, y) {
        await self.driver.actions().move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 0 }).press().release().perform();
      },
    };
  }

  context() { return this.ctx; }
  on(event, fn) {
    if (!this.listeners[event]) throw new Error('the WebKit page has no event ' + event);
    this.listeners[event].push(fn);
  }
  async addInitScript(fn, arg) {
    this.ctx.initScripts.push(`try { (${fn})(${JSON.stringify(arg === undefined ? null : arg)}); } catch (e) { console.error(e); }`);
  }
  async route(glob, handler) { this.ctx.routes.unshift({ glob, re: globRegExp(glob), handler }); }
  async unroute(glob) { this.ctx.routes = this.ctx.routes.filter((r) => r.glob !== glob); }
  waitForRequest(pred, opts = {}) {
    return new Promise((resolve, reject) => {
      const fn = (r) => {
        if (!pred(r)) return;
        this.listeners.request = this.listeners.request.filter((x) => x !== fn);
        clearTimeout(timer);
        resolve(r);
      };
      const timer = setTimeout(() => reject(new Error('timed out waiting for a request')), opts.timeout || DEFAULT_TIMEOUT);
      this.listeners.request.push(fn);
    });
  }

  async goto(url) { await this.driver.get(url); }
  async reload() { await this.driver.navigate().refresh(); }
  waitForTimeout(ms) { return new Promise((r) => setTimeout(r, ms)); }

  // Runs a function (or a function's source) in the page with one argument
  // that JSON carries; its promise is awaited and its value comes back as JSON
  // (undefined kept).
  async evaluate(fn, arg) {
    const src = String(fn);
    const script = `const done = arguments[arguments.length - 1];
      const fail = (e) => done({ e: String((e && e.stack) || e) });
      try { Promise.resolve((${src})(arguments[0])).then((v) => done(v === undefined ? { u: 1 } : { v }), fail); } catch (e) { fail(e); }`;
    const r = await this.driver.executeAsyncScript(script, arg === undefined ? null : arg);
    if (r && r.e) throw new Error('in the page: ' + r.e);
    return r && r.u ? undefined : r && r.v;
  }
  async waitForFunction(fn, arg, opts = {}) {
    const limit = opts.timeout || DEFAULT_TIMEOUT;
    const end = Date.now() + limit;
    const src = String(fn);
    for (;;) {
      const left = Math.min(end - Date.now(), 10000);
      let r;
      try {
        r = await this.evaluate(`(a) => new Promise((done) => {
          const f = (${src}); const t0 = Date.now();
          const tick = () => { let v; try { v = f(a); } catch (e) {} if (v) done({ v }); else if (Date.now() - t0 > ${left}) done(null); else setTimeout(tick, 25); };
          tick(); })`, arg === undefined ? null : arg);
      } catch (e) {
        // A navigation under way ends the script; the wait goes on in the next page.
        if (Date.now() > end) throw e;
        await new Promise((res) => setTimeout(res, 100));
        continue;
      }
      // As playwright's handle: the value through jsonValue().
      if (r) return { jsonValue: async () => r.v };
      if (Date.now() >= end) throw new Error('timed out after ' + limit + ' ms waiting for ' + src.slice(0, 120));
    }
  }
  async waitForSelector(sel, opts = {}) {
    const state = opts.state || 'visible';
    const check = {
      attached: '!!el', detached: '!el', visible: `(${IS_VISIBLE})(el)`, hidden: `!(${IS_VISIBLE})(el)`,
    }[state];
    await this.waitForFunction(`(s) => { const el = document.querySelector(s); return ${check}; }`, sel, opts);
    return state === 'detached' || state === 'hidden' ? null : this.locator(sel);
  }

  $eval(sel, fn, arg) {
    return this.evaluate(`(a) => { const el = document.querySelector(a.s); if (!el) throw new Error('no element for ' + a.s); return (${fn})(el, a.a); }`,
      { s: sel, a: arg === undefined ? null : arg });
  }
  $$eval(sel, fn, arg) {
    return this.evaluate(`(a) => (${fn})([...document.querySelectorAll(a.s)], a.a)`, { s: sel, a: arg === undefined ? null : arg });
  }
  async $(sel) { return (await this.evaluate((s) => !!document.querySelector(s), sel)) ? this.locator(sel) : null; }
  async $$(sel) {
    const n = await this.evaluate((s) => document.querySelectorAll(s).length, sel);
    return Array.from({ length: n }, (_, i) => this.locator(sel, i));
  }
  locator(sel, index = 0) { return new Locator(this, sel, index); }

  async attached(sel) {
    await this.waitForSelector(sel, { state: 'attached' });
  }
  async textContent(sel) { await this.attached(sel); return this.$eval(sel, (el) => el.textContent); }
  async inputValue(sel) { await this.attached(sel); return this.$eval(sel, (el) => el.value); }
  async getAttribute(sel, name) { await this.attached(sel); return this.$eval(sel, (el, n) => el.getAttribute(n), name); }
  isVisible(sel) { return this.evaluate(`(s) => (${IS_VISIBLE})(document.querySelector(s))`, sel); }
  async isHidden(sel) { return !(await this.isVisible(sel)); }
  async isDisabled(sel) { await this.attached(sel); return this.$eval(sel, (el) => !!el.disabled || el.getAttribute('aria-disabled') === 'true'); }
  async isEnabled(sel) { return !(await this.isDisabled(sel)); }

  // A click as the person makes it: on the element's centre once it shows and
  // takes clicks, through WebDriver's pointer. As playwright, the element is
  // first scrolled into view inside the boxes that scroll around it (the
  // driver scrolls only the page itself).
  async click(sel, opts = {}) {
    const end = Date.now() + (opts.timeout || DEFAULT_TIMEOUT);
    for (;;) {
      await this.waitForSelector(sel, { timeout: Math.max(end - Date.now(), 1) });
      try {
        await this.$eval(sel, (el) => el.scrollIntoViewIfNeeded(true));
        await (await this.driver.findElement(By.css(sel))).click();
        return;
      } catch (e) {
        if (Date.now() > end) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }
  async check(sel) {
    if (!(await this.$eval(sel, (el) => el.checked).catch(() => false))) await this.click(sel);
    if (!(await this.$eval(sel, (el) => el.checked))) throw new Error('could not check ' + sel);
  }
  // As playwright fills a field: focused, its text replaced as typed text is
  // (so that leaving the field sends its change), one input event. A field
  // that takes no typed text (a date, a colour) gets its value set.
  async fill(sel, value) {
    await this.waitForSelector(sel);
    await this.$eval(sel, (el, v) => {
      el.focus();
      if (el.isContentEditable) getSelection().selectAllChildren(el);
      else if (typeof el.select === 'function') {
        try { el.select(); } catch (e) { /* a field without a text selection */ }
      }
      if (document.execCommand(v ? 'insertText' : 'delete', false, v) && (el.isContentEditable ? el.textContent : el.value) === v) return;
      if (el.isContentEditable) el.textContent = v;
      else {
        const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);
      }
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
  }
  async selectOption(sel, value, opts = {}) {
    await this.waitForSelector(sel, opts);
    return this.$eval(sel, (el, v) => {
      const want = (Array.isArray(v) ? v : [v]).map((x) => (typeof x === 'object' && x ? x : { value: x }));
      const hits = [...el.options].filter((o) => want.some((w) => (w.value !== undefined && o.value === w.value) || (w.label !== undefined && o.label === w.label)));
      if (!hits.length) throw new Error('no option ' + JSON.stringify(v));
      for (const o of el.options) o.selected = hits.includes(o);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
      return hits.map((o) => o.value);
    }, value);
  }
  async press(sel, key) {
    await this.$eval(sel, (el) => el.focus());
    await this.keyboard.press(key);
  }
  async setInputFiles(sel, files) {
    await this.attached(sel);
    const list = Array.isArray(files) ? files : [files];
    await (await this.driver.findElement(By.css(sel))).sendKeys(list.join('\n'));
  }
  // Until the engine has drawn two frames of the page as it is now: a
  // screenshot is of the last frame drawn, which can show an earlier state.
  async painted() {
    await this.driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; const t = setTimeout(done, 1000);' +
      'requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(t); done(); }));');
  }
  async screenshot(opts = {}) {
    await this.painted();
    const png = Buffer.from(await this.driver.takeScreenshot(), 'base64');
    if (opts.path) fs.writeFileSync(opts.path, png);
    return png;
  }
}

class Locator {
  constructor(page, sel, index) {
    this.page = page;
    this.sel = sel;
    this.index = index;
  }
  first() { return new Locator(this.page, this.sel, 0); }
  nth(i) { return new Locator(this.page, this.sel, i); }
  count() { return this.page.evaluate((s) => document.querySelectorAll(s).length, this.sel); }
  textContent() {
    return this.page.evaluate((a) => { const el = document.querySelectorAll(a.s)[a.i]; return el ? el.textContent : null; }, { s: this.sel, i: this.index });
  }
  isVisible() {
    return this.page.evaluate(`(a) => (${IS_VISIBLE})(document.querySelectorAll(a.s)[a.i])`, { s: this.sel, i: this.index });
  }
  boundingBox() {
    return this.page.evaluate((a) => {
      const el = document.querySelectorAll(a.s)[a.i];
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    }, { s: this.sel, i: this.index });
  }
  // The driver's snapshot of one element leaves out what the compositor
  // draws for it (the editor's timeline comes out black), so an element that
  // fits the view is cut out of a shot of the whole view, as a person sees
  // it; a larger one (a 1080x1920 canvas) keeps the element's own snapshot.
  async screenshot(opts = {}) {
    const caja = await this.page.evaluate((a) => {
      const el = document.querySelectorAll(a.s)[a.i];
      el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1 || r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return null;
      const k = devicePixelRatio;
      return { x: Math.floor(r.left * k), y: Math.floor(r.top * k), w: Math.round(r.width * k), h: Math.round(r.height * k) };
    }, { s: this.sel, i: this.index });
    let png;
    if (caja) {
      png = execFileSync('ffmpeg', ['-v', 'error', '-f', 'png_pipe', '-i', 'pipe:0', '-vf',
        `crop=min(${caja.w}\\,iw-${caja.x}):min(${caja.h}\\,ih-${caja.y}):${caja.x}:${caja.y}`,
        '-frames:v', '1', '-c:v', 'png', '-f', 'image2pipe', 'pipe:1'], { input: await this.page.screenshot() });
    } else {
      await this.page.painted();
      const els = await this.page.driver.findElements(By.css(this.sel));
      png = Buffer.from(await els[this.index].takeScreenshot(true), 'base64');
    }
    if (opts.path) fs.writeFileSync(opts.path, png);
    return png;
  }
}

// One browser session with its own proxy; its storage is its own.
class Context {
  constructor(browser, opts) {
    this.browser = browser;
    this.opts = opts;
    this.initScripts = [];
    this.routes = [];
    this.pages = [];
    this.problemListeners = [];
  }
  requestListeners() { return this.pages.flatMap((p) => p.listeners.request); }
  routeFor(url) {
    const r = this.routes.find((x) => x.re.test(url));
    return r && r.handler;
  }
  problem(text) { for (const fn of this.problemListeners) fn(text); }
  onProblem(fn) { this.problemListeners.push(fn); }
  async newPage() {
    if (this.pages.length) throw new Error('one page per WebKit context');
    this.proxy = new Proxy(this);
    const proxyPort = await this.proxy.listen();
    // A browser that does not come up (a busy machine) is started again.
    let driver;
    for (let round = 1; !driver; round++) {
      try {
        driver = await this.startDriver(proxyPort);
      } catch (e) {
        await stop(this.driverProc);
        if (round === 3) throw e;
      }
    }
    await driver.manage().setTimeouts({ script: 120000 });
    const page = new Page(this, driver);
    this.pages.push(page);
    await this.fitViewport(page, this.opts.viewport || { width: 1440, height: 920 });
    return page;
  }
  // WebKitWebDriver holds one session at a time: each context has its own.
  async startDriver(proxyPort) {
    const port = await freePort();
    // What the driver and the browser print (a web process that crashed
    // says so there) goes to a file of this context under build/webkit-logs/.
    const log = fs.openSync(logFile(), 'w');
    try {
      this.driverProc = spawnChild('WebKitWebDriver', ['--port=' + port], {
        env: { ...process.env, DISPLAY: this.browser.xvfb.display }, stdio: ['ignore', log, log],
      });
    } finally {
      fs.closeSync(log);
    }
    const url = 'http://127.0.0.1:' + port;
    await until('WebKitWebDriver', async () => {
      try { return (await fetch(url + '/status')).ok; } catch (e) { return false; }
    });
    const session = new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: 'MiniBrowser',
        proxy: { proxyType: 'manual', httpProxy: '127.0.0.1:' + proxyPort },
        'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
      })
      .build();
    let timer;
    const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('MiniBrowser did not start')), 60000); });
    try {
      return await Promise.race([session, late]);
    } finally {
      clearTimeout(timer);
    }
  }
  // The window's size is set so that the page's own area has the asked size.
  async fitViewport(page, want) {
    const w = page.driver.manage().window();
    await w.setRect({ x: 0, y: 0, width: want.width, height: want.height });
    for (let i = 0; i < 3; i++) {
      const inner = await page.driver.executeScript('return [innerWidth, innerHeight]');
      if (inner[0] === want.width && inner[1] === want.height) return;
      const r = await w.getRect();
      await w.setRect({ x: 0, y: 0, width: r.width + want.width - inner[0], height: r.height + want.height - inner[1] });
    }
  }
  async close() {
    for (const p of this.pages) await p.driver.quit().catch(() => {});
    this.pages = [];
    if (this.proxy) await this.proxy.close();
    await stop(this.driverProc);
    this.browser.contexts.delete(this);
  }
}

class Browser {
  constructor() { this.contexts = new Set(); }
  // The Xvfb of the page runner's worker (TOLVANE_XVFB_DISPLAY), else one of its own.
  async start() {
    const display = process.env.TOLVANE_XVFB_DISPLAY;
    this.xvfb = display ? { proc: null, display } : await startXvfb();
    return this;
  }
  async newContext(opts = {}) {
    const c = new Context(this, opts);
    this.contexts.add(c);
    return c;
  }
  async newPage() { return (await this.newContext()).newPage(); }
  async close() {
    for (const c of [...this.contexts]) await c.close();
    await stop(this.xvfb && this.xvfb.proc);
  }
}

function launch() { return new Browser().start(); }

module.exports = { launch, startXvfb };
