  // ==== What the engine exports ====

  return {
    // surfaces
    radioDe: radioDe, rr: rr, superficie: superficie, patron: patron, dibujarLinea: dibujarLinea, trazoMano: trazoMano,
    efectoGrande: efectoGrande, fxLegible: fxLegible,
    // components
    leerCifra: leerCifra, cifraEn: cifraEn, chip: chip, bloqueTexto: bloqueTexto,
    // scenes and the page
    COMP: COMP, ADORNO: ADORNO, EFECTOS: EFECTOS, construir: construir, cuadro: cuadro, pintarEscena: pintarEscena,
    transformar: transformar, movimientoPosicion: movimientoPosicion,
    // movement, decorations and the face
    ENTRADAS: ENTRADAS, SALIDAS: SALIDAS, orbe: orbe, senal: senal, contadorCuadros: contadorCuadros,
    cabeza: cabeza, cabezaDeTramo: cabezaDeTramo, cabezaEscena: cabezaEscena, cabezaEntre: cabezaEntre,
    caraEn: caraEn, seguirCara: seguirCara, cubreCara: cubreCara, sobreCabeza: sobreCabeza,
    cabezaOSupuesta: cabezaOSupuesta, mascaraEn: mascaraEn, zona: zona,
    // word effects
    valoresCuenta: valoresCuenta, flechaHacia: flechaHacia, simbolosDe: simbolosDe, caidaDe: caidaDe,
    // panel effects
    marcaDe: marcaDe, tecleado: tecleado, tiemposComentario: tiemposComentario, empujeAvisos: empujeAvisos,
    metaProgreso: metaProgreso, rellenoProgreso: rellenoProgreso, nivelesDe: nivelesDe, serieDe: serieDe,
    lugaresTarjetas: lugaresTarjetas,
    // backgrounds and covers
    salaDe: salaDe, bocaTunel: bocaTunel, anillosTunel: anillosTunel, cabeceraPortada: cabeceraPortada,
    titularesPortada: titularesPortada, codigoTiempo: codigoTiempo, tomasEn: tomasEn, ondaDe: ondaDe, valorOnda: valorOnda,
    // person and waveform effects
    largoOnda: largoOnda, etiquetaSilencios: etiquetaSilencios, enSilencio: enSilencio, faseImpacto: faseImpacto,
    // dynamic texts
    gruposMuestra: gruposMuestra, gruposDinamico: gruposDinamico, opcionesDinamicas: opcionesDinamicas,
    eleccionesDin: eleccionesDin, entradaDin: entradaDin, salidaDin: salidaDin, bloquesCascada: bloquesCascada,
    formaSinCabeza: formaSinCabeza, yAbajo: yAbajo, sinSalirse: sinSalirse, copiasEstela: copiasEstela,
    planDinamico: planDinamico, visiblesDin: visiblesDin,
    cargarFuentes: cargarFuentes, montar: montar, capa: capa,
    // frame
    clamp: clamp, hash: hash, ease: ease, bezier: bezier,
    hex2rgb: hex2rgb, esHex: esHex, rgba: rgba, shade: shade, mezcla: mezcla, luminancia: luminancia,
    masClaro: masClaro,
    Estilo: Estilo, col: col, rol: rol, rolDe: rolDe, conAcento: conAcento, POR_DEFECTO: POR_DEFECTO,
    rutaFuente: rutaFuente, setFont: setFont, caso: caso,
    marcas: marcas, medirTexto: medirTexto, equilibrar: equilibrar, ajustarTexto: ajustarTexto, caber: caber,
    lineasDe: lineasDe, numerosDe: numerosDe,
    formato: formato, escala: escala, margen: margen, lugar: lugar,
    tiempos: tiempos, inicioEntrada: inicioEntrada, inicioSalida: inicioSalida,
    progresoEntrada: progresoEntrada, progresoSalida: progresoSalida, pasosDe: pasosDe,
  };
});
