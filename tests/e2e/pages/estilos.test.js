// The style window, the library's view of styles, the style editor with its
// live view and effects sheet, the request to Claude for a brand's style and
// the font picker, against the real program and the fake claude.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, calma, shot, until, listaParaProbar, apiEn } = require('../lib/tolvane');
const { fakes, root } = require('../lib/paths');

let t;
let b;
let tmp;

test.before(async () => {
  process.env.FAKE_CLAUDE_MODE = 'stream';
  t = await startTolvane({ claudePath: path.join(fakes, 'claude') });
  fs.symlinkSync(path.join(fakes, 'claude'), path.join(t.dir, 'bin', 'claude'));
  b = await browser();
  tmp = fs.mkdtempSync(path.join(t.dir, 'archivos-'));
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

const api = (method, route, body) => apiEn(t, method, route, body);

// A user style written by hand, as an agent would.
function estiloAMano(slug, estilo) {
  const dir = path.join(t.ws, 'Proyectos Claude', 'estilos', slug);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'estilo.json'), JSON.stringify(estilo, null, 2));
  return dir;
}

async function pagina() {
  const p = await openPage(b, t.address);
  await listaParaProbar(p.page);
  return p;
}

// Waits for a notice with this text and answers it.
function aviso(page, texto) {
  return page.waitForFunction((x) => window.__toasts.find((n) => n.msg === x), texto).then((h) => h.jsonValue());
}

async function ventana(page) {
  await page.evaluate(() => F.openEstilos());
  await page.waitForSelector('#estilosDlg[open] .est-brenk .est-card');
}

async function editorAbierto(page, slug) {
  await page.evaluate((s) => F.estilos.abrirEditor(s), slug);
  await page.waitForFunction(() => document.querySelector('#estiloEdDlg').open && F.estilos.vista().hechas > 0);
}

// Sets a field of the editor as the person would and sends its change.
function poner(page, sel, valor) {
  return page.evaluate(([s, v]) => {
    const el = document.querySelector('#estiloEdDlg ' + s);
    if (el.type === 'checkbox') el.checked = v; else el.value = v;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, [sel, valor]);
}
const editado = (page) => page.evaluate(() => JSON.parse(JSON.stringify(F.estilos.editor().estilo)));

test('the window lists the styles: built-in cards copy and export, a user style shows its review, names stay text', async () => {
  const { ctx, page, problems } = await pagina();
  try {
    await ventana(page);
    assert.equal((await page.textContent('#estilosDlg .est-vacio')).trim(),
      'Todavía no tienes estilos propios. Duplica uno de Brenk para retocarlo, o pídele a Claude que cree el de tu marca.');
    const memphis = '#estilosDlg .est-card[data-slug="memphis"]';
    assert.deepEqual(await page.$$eval(memphis + ' .est-acts button', (bs) => bs.map((x) => x.textContent.trim())), ['Duplicar para editar', 'Exportar']);
    assert.equal(await page.$$eval(memphis + ' .est-chip', (x) => x.length), 0);
    assert.equal(await page.$$eval(memphis + ' .est-lamina img', (x) => x.length), 1);

    estiloAMano('marca-rota', {
      formato: 1, slug: 'otra', nombre: '<img src=x onerror="window.__xss=1">', lenguaje: 'Prueba',
      color: { superficie: '#ffffff', sobreSuperficie: '#000000', raro: 'nope' }, fuentes: { titulo: {}, texto: {} },
    });
    const info = (await api('GET', '/api/estilos/marca-rota')).info;
    assert.equal(info.errores.length, 2, JSON.stringify(info.errores));
    await page.evaluate(() => F.estilos.alCambiar());
    const rota = '#estilosDlg .est-mios .est-card[data-slug="marca-rota"]';
    await page.waitForSelector(rota);
    assert.equal(await page.textContent(rota + ' .est-chip'), '2 cosas por corregir');
    assert.equal(await page.getAttribute(rota + ' .est-chip', 'data-tip'), info.errores.join(' · '));
    assert.equal(await page.textContent(rota + ' .est-nombre b'), '<img src=x onerror="window.__xss=1">');
    assert.equal(await page.$$eval('#estilosDlg .est-lista img[src="x"]', (x) => x.length), 0);
    assert.deepEqual(await page.$$eval(rota + ' .est-acts button', (bs) => bs.map((x) => x.textContent.trim() || x.getAttribute('aria-label'))),
      ['Editar', 'Duplicar', 'Exportar', 'Mover a la papelera']);
    assert.equal(await page.textContent(rota + ' .est-prep'), 'Preparando la lámina…');
    // The built-in sheets in view drawn before the picture is taken.
    await page.waitForFunction(() => [...document.querySelectorAll('#estilosDlg .est-brenk .est-lamina img')].slice(0, 3)
      .every((im) => im.complete && im.naturalWidth > 0));
    await page.locator('#estilosDlg').screenshot({ path: shot('estilos-ventana') });

    // The same list in the Library's view.
    await page.evaluate(() => { document.querySelector('#estilosDlg').close(); F.switchTab('biblioteca'); });
    await page.click('#bibRail [data-f="estilos"]');
    await page.waitForSelector('#bibGrid .est-mios .est-card[data-slug="marca-rota"]');
    assert.equal(await page.textContent('#bibTitle'), 'Efectos y estilos');
    assert.equal(await page.evaluate(() => window.__xss), undefined);

    // Its sheet made (or its failure stored) first, so that no upload of it
    // meets a style already gone.
    await page.waitForFunction(() => !((F.S && F.S.laminaJobs) || []).includes('marca-rota'), null, { timeout: 60000 });
    // Moving it to the trash asks first.
    await page.click('#bibGrid .est-card[data-slug="marca-rota"] [data-a="borrar"]');
    await page.waitForSelector('#confirmDlg[open]');
    assert.equal(await page.textContent('#confirmTitle'), '¿Borrar «<img src=x onerror="window.__xss=1">»?');
    await page.click('#confirmOk');
    await page.waitForSelector('#bibGrid .est-vacio');
    assert.equal(fs.existsSync(path.join(t.ws, 'Proyectos Claude', 'estilos', 'marca-rota')), false);
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

test('duplicate, edit and save: the dirty-close question, the saved version, the effects sheet, a save with errors', async () => {
  const { ctx, page, problems } = await pagina();
  try {
    await ventana(page);
    await page.click('#estilosDlg .est-card[data-slug="memphis"] [data-a="duplicar"]');
    await page.waitForSelector('#promptDlg[open]');
    assert.equal(await page.inputValue('#promptInput'), 'Memphis (mío)');
    await page.fill('#promptInput', '');
    await page.click('#promptDlg .btn-primario');
    await page.waitForFunction(() => document.querySelector('#estiloEdDlg').open && !document.querySelector('#estilosDlg').open);
    assert.equal(await page.textContent('#estiloEdDlg .dlg-cab h2'), 'Editar «Memphis (mío)»');
    const slug = await page.evaluate(() => F.estilos.editor().slug);
    assert.equal(slug, 'memphis-mio');
    await page.waitForFunction(() => F.estilos.vista().hechas > 0);

    // The live view plays: its time moves on its own.
    const t0 = await page.evaluate(() => F.estilos.vista().t);
    await page.waitForFunction((x) => F.estilos.vista().t !== x, t0);

    await poner(page, 'input[data-ruta="color.acento"]', '#00aa55');
    await page.click('#edCerrar');
    await page.waitForSelector('#confirmDlg[open]');
    assert.equal(await page.textContent('#confirmTitle'), '¿Salir sin guardar?');
    assert.equal(await page.textContent('#confirmText'), 'Los cambios de este estilo se pierden.');
    assert.equal(await page.textContent('#confirmOk'), 'Salir sin guardar');
    await page.click('#confirmDlg .btn:not(#confirmOk)');
    assert.equal(await page.evaluate(() => document.querySelector('#estiloEdDlg').open), true);
    await page.screenshot({ path: shot('estilos-editor') });

    await page.click('#edGuardar');
    await aviso(page, '«Memphis (mío)» guardado (versión 1.1)');
    await page.waitForSelector('#viewer[open] #viewerMedia img');
    assert.equal(await page.evaluate(() => document.querySelector('#estiloEdDlg').open), false);
    assert.equal(await page.textContent('#viewerText'), 'Los efectos con «Memphis (mío)»: revisa que se lean sobre los tres fondos.');
    const tam = await page.waitForFunction(() => {
      const i = document.querySelector('#viewerMedia img');
      return i && i.complete && i.naturalWidth ? [i.naturalWidth, i.naturalHeight] : null;
    }).then((h) => h.jsonValue());
    assert.deepEqual(tam, [1638, 1132]);
    await page.screenshot({ path: shot('estilos-hoja-efectos') });
    const guardado = JSON.parse(fs.readFileSync(path.join(t.ws, 'Proyectos Claude', 'estilos', slug, 'estilo.json'), 'utf8'));
    assert.equal(guardado.color.acento, '#00aa55');
    assert.equal(guardado.version, '1.1');
    await page.evaluate(() => document.querySelector('#viewer').close());

    // Ink as light as its plate: saved, with its errors below the view, and the editor stays.
    await editorAbierto(page, slug);
    await poner(page, 'input[data-ruta="color.superficie"]', '#ffffff');
    await poner(page, 'input[data-ruta="color.sobreSuperficie"]', '#fefefe');
    await page.click('#edGuardar');
    await aviso(page, 'Guardado, pero hay cosas por corregir: míralas abajo de la vista.');
    assert.equal(await page.evaluate(() => document.querySelector('#estiloEdDlg').open), true);
    assert.match(await page.textContent('#edRevision .est-errores'), /placa principal: el texto casi no se lee/);
    // Saved: closing asks nothing.
    await page.click('#edCerrar');
    await page.waitForFunction(() => !document.querySelector('#estiloEdDlg').open);
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

test('the editor\'s fields: ornaments, colour forms and badges, cleared fonts, an uploaded font, the live view rebuilt only on change', async () => {
  const base = JSON.parse(fs.readFileSync(path.join(root, 'estilos', 'memphis', 'estilo.json'), 'utf8'));
  const dir = estiloAMano('campos', {
    ...base, slug: 'campos', nombre: 'Campos', adornos: [],
    color: { ...base.color, superficie2: 'rgba(10, 20, 30, 0.5)', superficie: '#ffffff', sobreSuperficie: '#000000' },
  });
  fs.cpSync(path.join(root, 'estilos', 'memphis', 'fuentes'), path.join(dir, 'fuentes'), { recursive: true });
  const { ctx, page, problems } = await pagina();
  try {
    await editorAbierto(page, 'campos');
    const hechas = await page.evaluate(() => F.estilos.vista().hechas);
    // The same sample again builds nothing; another sample does.
    await page.click('#edTabs [data-v="titulo"]');
    assert.equal(await page.evaluate(() => F.estilos.vista().seq), hechas);
    await page.click('#edTabs [data-v="sello"]');
    await page.waitForFunction((n) => F.estilos.vista().hechas > n, hechas);

    for (const v of [true, false, true]) await poner(page, 'input[data-adorno="estallido"]', v);
    assert.deepEqual((await editado(page)).adornos, [{ tipo: 'estallido' }]);

    assert.equal(await page.getAttribute('#estiloEdDlg input[data-ruta="color.superficie2"]', 'type'), 'text');
    assert.equal(await page.$$eval('#estiloEdDlg .est-par[data-par="superficie2"] .est-contraste', (x) => x.length), 0);
    const badge = '#estiloEdDlg .est-par[data-par="superficie"] .est-contraste';
    assert.equal(await page.textContent(badge), '21.0');
    assert.equal(await page.getAttribute(badge, 'data-tip'), 'Contraste 21.0 (bien desde 4,5)');

    // A colour change repaints the form a moment later and keeps the focus.
    await page.evaluate(() => document.querySelector('#estiloEdDlg input[data-ruta="color.sobreSuperficie"]').focus());
    await poner(page, 'input[data-ruta="color.sobreSuperficie"]', '#777777');
    await page.waitForFunction(() => document.querySelector('#estiloEdDlg .est-par[data-par="superficie"] .est-contraste').textContent === '4.5');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.ruta), 'color.sobreSuperficie');

    await poner(page, 'select[data-ruta="fuentes.titulo.archivo"]', '');
    await poner(page, 'select[data-ruta="subtitulos.archivo"]', '');
    const e = await editado(page);
    assert.equal('archivo' in e.fuentes.titulo, false);
    assert.equal(e.fuentes.titulo.peso, base.fuentes.titulo.peso);
    assert.equal('archivo' in e.subtitulos, false);

    const fuente = path.join(tmp, 'Mi Fuente.ttf');
    fs.copyFileSync(path.join(root, 'estilos', 'brenk', 'fuentes', 'gochi-hand.ttf'), fuente);
    await page.setInputFiles('#edSubir', fuente);
    await aviso(page, 'Fuente subida: mi-fuente.ttf. Elígela en un rol.');
    assert.ok(fs.existsSync(path.join(dir, 'fuentes', 'mi-fuente.ttf')));
    await page.waitForFunction(() => document.querySelector('#estiloEdDlg select[data-ruta="fuentes.mano.archivo"] option[value="fuentes/mi-fuente.ttf"]'));
    // Only the subtitle font chosen is offered to the roles.
    assert.equal(await page.$$eval('#estiloEdDlg select[data-ruta="fuentes.texto.archivo"] option[value="fuentes/subtitulos.ttf"]', (x) => x.length), 0);
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

test('export and import a package', async () => {
  const { ctx, page, problems } = await pagina();
  try {
    await page.evaluate(() => {
      window.__bajadas = [];
      const blobs = {};
      const crear = URL.createObjectURL;
      URL.createObjectURL = function (bl) { const u = crear.call(URL, bl); blobs[u] = bl; return u; };
      const orig = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function () {
        if (!this.download || !blobs[this.href]) return orig.call(this);
        const nombre = this.download;
        const fr = new FileReader();
        fr.onload = () => window.__bajadas.push({ nombre, datos: String(fr.result).split(',')[1] });
        fr.readAsDataURL(blobs[this.href]);
        return undefined;
      };
    });
    await ventana(page);
    // The sheets of the styles made before are done, so that no redraw of the
    // window when one ends takes the card away under the click.
    await page.waitForFunction(() => !((F.S && F.S.laminaJobs) || []).length, null, { timeout: 60000 });
    await page.click('#estilosDlg .est-card[data-slug="memphis"] [data-a="exportar"]');
    await aviso(page, 'Exportado como memphis.brenkestilo (en Descargas)');
    const bajada = await page.waitForFunction(() => window.__bajadas[0]).then((h) => h.jsonValue());
    assert.equal(bajada.nombre, 'memphis.brenkestilo');
    const zip = Buffer.from(bajada.datos, 'base64');
    assert.equal(zip.subarray(0, 2).toString(), 'PK');
    const paquete = path.join(tmp, 'memphis.brenkestilo');
    fs.writeFileSync(paquete, zip);
    await page.setInputFiles('#estilosDlg .est-importar', paquete);
    await aviso(page, 'Estilo importado: Memphis');
    await page.waitForSelector('#estilosDlg .est-mios .est-card');
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

test('a style made by Claude from the brand\'s files: the checks, the files kept within what the route reads, the request', async () => {
  const { ctx, page, problems } = await pagina();
  try {
    const archivo = (nombre, bytes) => {
      const p = path.join(tmp, nombre);
      fs.writeFileSync(p, '');
      fs.truncateSync(p, bytes);
      return p;
    };
    await ventana(page);
    await page.click('#estilosDlg [data-a="claude"]');
    await page.waitForSelector('#estiloClaudeDlg[open]');
    await page.click('#ecEnviar');
    await aviso(page, 'Ponle un nombre al estilo');
    await page.fill('#ecNombre', 'Mi Marca');
    await page.click('#ecEnviar');
    await aviso(page, 'Adjunta tu manual o archivos de marca, o describe el estilo');

    await page.setInputFiles('#ecArchivos', archivo('grande.pdf', 26 * 1048576));
    await aviso(page, 'grande.pdf pesa más de 25 MB');
    const diez = Array.from({ length: 11 }, (_, i) => archivo('logo' + i + '.txt', 100 + i));
    await page.setInputFiles('#ecArchivos', diez);
    await aviso(page, 'Como máximo 10 archivos');
    await page.waitForFunction(() => document.querySelectorAll('#ecLista li').length === 10);
    // Two big files and room for one.
    for (let i = 0; i < 10; i++) await page.click('#ecLista [data-quitar="0"]');
    await page.setInputFiles('#ecArchivos', [archivo('manual.pdf', 20 * 1048576), archivo('fotos.pdf', 20 * 1048576)]);
    await aviso(page, 'Entre todos, los archivos pasan de 29 MB');
    await page.waitForFunction(() => document.querySelectorAll('#ecLista li').length === 1);

    await page.fill('#ecNotas', 'Colores de la marca, letra redonda');
    await page.selectOption('#ecBase', 'suave');
    await page.click('#ecEnviar');
    const n = await page.waitForFunction(() => window.__toasts.find((x) => /^Claude empezó|^El pedido se guardó/.test(x.msg))).then((h) => h.jsonValue());
    assert.equal(n.msg, 'Claude empezó a crear el estilo. Aparecerá en Mis estilos.');
    await page.waitForSelector('#toasts .toast button');
    assert.equal(await page.textContent('#toasts .toast:last-child button'), 'Ver pedido');
    assert.equal(await page.evaluate(() => document.querySelector('#estiloClaudeDlg').open), false);
    const reqs = await until('the request', async () => {
      const s = await api('GET', '/api/state');
      return (s.requests || []).find((r) => r.kind === 'estilo');
    });
    assert.equal(reqs.estilo.nombre, 'Mi Marca');
    assert.equal(reqs.estilo.base, 'suave');
    assert.deepEqual(reqs.estilo.archivos, ['marca/manual.pdf']);
    assert.ok(fs.existsSync(path.join(t.ws, '.brenk', 'pedidos', reqs.id, 'marca', 'manual.pdf')));
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

// The catalogue as the test answers it: three families, faces from the
// built-in styles' files; a family named "Rota" fails its face.
const FAMILIAS = [
  { nombre: 'Oswald', categorias: ['grande', 'sans'], pesos: [200, 700], variable: true, autor: 'Vernon Adams' },
  { nombre: 'Barlow', categorias: ['sans'], pesos: [300, 500, 700], variable: false, autor: 'Jeremy Tribby' },
  { nombre: 'Rota', categorias: ['serif', 'mano'], pesos: [400], variable: false, autor: 'Nadie' },
];
async function catalogoDePrueba(page, pedidos, retenidas) {
  const oswald = fs.readFileSync(path.join(root, 'estilos', 'noticiero', 'fuentes', 'Oswald.woff2'));
  await page.route('**/api/fuentes/**', async (route) => {
    const u = new URL(route.request().url());
    if (u.pathname === '/api/fuentes/catalogo') {
      pedidos.push(Object.fromEntries(u.searchParams));
      const q = u.searchParams.get('q').toLowerCase();
      const cat = u.searchParams.get('cat');
      const fams = FAMILIAS.filter((f) => (!q || f.nombre.toLowerCase().includes(q)) && (!cat || f.categorias.includes(cat)));
      if (retenidas[q]) await retenidas[q];
      return route.fulfill({ json: { commit: 'x', total: q === 'viejo' ? 1 : fams.length, familias: q === 'viejo' ? [FAMILIAS[2]] : fams, categorias: [], parecida: null } });
    }
    if (u.pathname === '/api/fuentes/catalogo/archivo') {
      if (u.searchParams.get('familia') === 'Rota') return route.fulfill({ status: 502, json: { error: 'sin red' } });
      return route.fulfill({ body: oswald, contentType: 'font/woff2' });
    }
    if (u.pathname === '/api/fuentes/mias' && route.request().method() === 'POST') {
      return route.fulfill({ json: { fuentes: [{ familia: 'Marca Sans', archivo: 'marca-sans.ttf', tamano: 4000 }, { familia: 'Marca Serif', archivo: 'marca-serif.ttf', tamano: 900 }] } });
    }
    if (u.pathname === '/api/fuentes/mias') {
      return route.fulfill({ json: { carpeta: '', fuentes: retenidas.mias ? [{ familia: 'Marca Sans', archivo: 'marca-sans.ttf', tamano: 4000 }, { familia: 'Marca Serif', archivo: 'marca-serif.ttf', tamano: 900 }] : [] } });
    }
    if (u.pathname === '/api/fuentes/fontshare') return route.fulfill({ json: { fuentes: [{ nombre: 'Satoshi', slug: 'satoshi', categoria: 'sans', nota: 'Geométrica' }] } });
    if (u.pathname === '/api/fuentes/fontshare/abrir') return route.fulfill({ json: { ok: true } });
    return route.continue();
  });
  await page.route('**/api/estilos/*/fuente-catalogo', (route) => route.fulfill({ json: { archivo: 'fuentes/oswald-600.woff2', peso: 600 } }));
}

test('the font picker: the role\'s category, one search per pause, older answers dropped, faces, using a font, own fonts', async () => {
  await api('POST', '/api/estilos/duplicar', { slug: 'noticiero', nombre: 'Tipos' });
  const { ctx, page, problems } = await pagina();
  const pedidos = [];
  let soltar;
  const retenidas = { viejo: new Promise((r) => { soltar = r; }) };
  try {
    await catalogoDePrueba(page, pedidos, retenidas);
    await editorAbierto(page, 'tipos');
    await page.click('#estiloEdDlg .est-rol[data-rol="mano"] [data-buscar]');
    await page.waitForSelector('#catFuentesDlg[open] .tf-card');
    assert.equal(await page.textContent('#tfCats .on'), 'A mano');
    assert.equal(pedidos.at(-1).cat, 'mano');
    assert.equal(pedidos.at(-1).n, '48');
    // Another role searches again in the same category.
    await page.selectOption('#tfRol', 'texto');
    await until('the search of the new role', () => pedidos.length === 2);
    await page.evaluate(() => document.querySelector('#catFuentesDlg').close());
    await page.click('#estiloEdDlg .est-rol[data-rol="texto"] [data-buscar]');
    await page.waitForFunction(() => document.querySelector('#tfCats .on') && document.querySelector('#tfCats .on').textContent === 'Todas');
    await page.waitForFunction(() => document.querySelectorAll('#tfLista .tf-card').length === 3);
    assert.equal(await page.textContent('#tfCuenta'), '3 en la selección. Escribe un nombre para buscar en todo Google Fonts.');
    // Faces load as the cards come into view; one that fails says so.
    await page.waitForFunction(() => document.querySelectorAll('#tfLista .tf-lista-cara').length === 2);
    await page.waitForFunction(() => [...document.querySelectorAll('#tfLista .tf-falla')].map((x) => x.textContent).join() === 'No se pudo bajar la muestra');
    // The weight rule for the role texto (500 when unset) on a 300/500/700 family.
    assert.equal(await page.getAttribute('#tfLista [data-familia="Barlow"]', 'data-peso'), '500');

    // Quick typing: one search, after the last key.
    const antes = pedidos.length;
    await page.evaluate(() => {
      const q = document.querySelector('#tfBuscar');
      for (const v of ['o', 'os', 'osw']) { q.value = v; q.dispatchEvent(new Event('input', { bubbles: true })); }
    });
    await page.waitForFunction(() => document.querySelectorAll('#tfLista .tf-card').length === 1);
    assert.deepEqual(pedidos.slice(antes).map((p) => p.q), ['osw']);
    assert.equal(await page.textContent('#tfCuenta'), '1 tipografía');

    // An older answer that comes after a newer search is dropped.
    await page.fill('#tfBuscar', 'viejo');
    await until('the held search', () => pedidos.some((p) => p.q === 'viejo'));
    await page.fill('#tfBuscar', 'oswald');
    await page.waitForFunction(() => [...document.querySelectorAll('#tfLista .tf-nombre')].map((x) => x.textContent).join() === 'Oswald');
    soltar();
    await until('the held answer', () => pedidos.filter((p) => p.q === 'oswald').length > 0);
    await calma(page);
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('#tfLista .tf-nombre')].map((x) => x.textContent).join()), 'Oswald');
    await page.locator('#catFuentesDlg').screenshot({ path: shot('estilos-tipografias') });

    // Using it keeps the edits not yet saved.
    await page.evaluate(() => document.querySelector('#catFuentesDlg').close());
    await poner(page, 'input[data-ruta="color.acento"]', '#123456');
    await page.click('#estiloEdDlg .est-rol[data-rol="titulo"] [data-buscar]');
    await page.waitForSelector('#catFuentesDlg[open] #tfLista [data-familia="Oswald"]');
    await page.click('#tfLista [data-familia="Oswald"]');
    await aviso(page, 'Oswald quedó en «Títulos». Guarda el estilo para conservarla.');
    const e = await editado(page);
    assert.equal(e.color.acento, '#123456');
    assert.equal(e.fuentes.titulo.archivo, 'fuentes/oswald-600.woff2');
    assert.equal(e.fuentes.titulo.peso, 600);
    assert.equal(await page.evaluate(() => F.estilos.editor().sucio), true);

    // Own fonts: a zip of two dropped on the dialog, then the category "Mis fuentes".
    await page.click('#estiloEdDlg .est-rol[data-rol="titulo"] [data-buscar]');
    await page.waitForSelector('#catFuentesDlg[open] .tf-card');
    retenidas.mias = true;
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(200)], 'marca.zip', { type: 'application/zip' }));
      document.querySelector('#catFuentesDlg').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await aviso(page, 'Agregadas 2 fuentes de marca.zip');
    await page.waitForFunction(() => document.querySelector('#tfCats .on').textContent === 'Mis fuentes' && document.querySelectorAll('#tfLista .tf-card').length === 2);
    assert.equal(await page.textContent('#tfCuenta'), '2 de tus fuentes');

    await page.click('#tfCats [data-v="fontshare"]');
    await page.waitForSelector('#tfLista [data-fontshare="satoshi"]');
    await page.click('#tfLista [data-fontshare="satoshi"]');
    await aviso(page, 'Se abrió Fontshare en tu navegador. Cuando bajes el .zip, suéltalo en «Mis fuentes».');
    assert.deepEqual(problems.filter((p) => !/502|sin red|Failed to load resource/.test(p)), []);
  } finally {
    soltar();
    await ctx.close();
  }
});

test('the font picker against the program\'s own font routes: carried faces, a family into the style, own fonts, Fontshare', async () => {
  const copia = await api('POST', '/api/estilos/duplicar', { slug: 'noticiero', nombre: 'Reales' });
  const marca = path.join(tmp, 'marca.zip');
  execFileSync('python3', ['-c', 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], "w")\nz.write(sys.argv[2], "Marca Uno.ttf")\nz.write(sys.argv[3], "Marca Dos.ttf")\nz.close()',
    marca, path.join(root, 'estilos', 'memphis', 'fuentes', 'subtitulos.ttf'), path.join(root, 'estilos', 'pop', 'fuentes', 'subtitulos.ttf')]);
  const { ctx, page, problems } = await pagina();
  try {
    await editorAbierto(page, copia.slug);
    await page.click('#estiloEdDlg .est-rol[data-rol="titulo"] [data-buscar]');
    await page.waitForSelector('#catFuentesDlg[open] .tf-card');
    assert.match(await page.textContent('#tfCuenta'), /^\d+ en la selección\. Escribe un nombre para buscar en todo Google Fonts\.$/);
    await page.fill('#tfBuscar', 'oswald');
    await page.waitForSelector('#tfLista [data-familia="Oswald"]');
    await page.waitForFunction(() => {
      // The list is drawn again when the search in all of Google Fonts answers.
      const c = document.querySelector('#tfLista [data-familia="Oswald"]')?.closest('.tf-card');
      return c && c.querySelector('.tf-lista-cara');
    });
    await page.click('#tfLista [data-familia="Oswald"]');
    await aviso(page, 'Oswald quedó en «Títulos». Guarda el estilo para conservarla.');
    const e = await editado(page);
    assert.ok(fs.existsSync(path.join(t.ws, copia.carpeta, e.fuentes.titulo.archivo)), e.fuentes.titulo.archivo);

    await page.click('#estiloEdDlg .est-rol[data-rol="titulo"] [data-buscar]');
    await page.waitForSelector('#catFuentesDlg[open] .tf-card');
    const bytes = fs.readFileSync(marca).toString('base64');
    await page.evaluate((b64) => {
      const bin = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bin], 'marca.zip', { type: 'application/zip' }));
      document.querySelector('#catFuentesDlg .dlg-cuerpo').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, bytes);
    await aviso(page, 'Agregadas 2 fuentes de marca.zip');
    await page.waitForFunction(() => document.querySelector('#tfCats .on').textContent === 'Mis fuentes' && document.querySelectorAll('#tfLista .tf-card').length === 2);
    assert.equal(await page.textContent('#tfCuenta'), '2 de tus fuentes');

    await page.click('#tfCats [data-v="fontshare"]');
    await page.waitForSelector('#tfLista [data-fontshare]');
    const slug = await page.getAttribute('#tfLista [data-fontshare]', 'data-fontshare');
    await page.click('#tfLista [data-fontshare]');
    await aviso(page, 'Se abrió Fontshare en tu navegador. Cuando bajes el .zip, suéltalo en «Mis fuentes».');
    await until('the opened page', () => fs.readFileSync(path.join(t.dir, 'abiertos.txt'), 'utf8').includes('/fonts/' + slug));
    await page.locator('#catFuentesDlg').screenshot({ path: shot('estilos-fontshare') });
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});
