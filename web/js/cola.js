// The window's share of jobs that the state poll lists (layer captures,
// person analyses): up to a given number of jobs at once (one unless told),
// each the first that is not ready, has no error, has an address, is not
// under way and did not fail here; after each one the state is asked again
// and the next is looked for. A job that failed here waits for retry, which
// asks the program to try it again. Progress goes to listeners.
(function () {
  'use strict';
  var F = window.F;

  // nombre: for the console's warnings; lista: the state's list; hacer(job):
  // one job's work; reintentar(key): the program's retry of a key;
  // simultaneos: how many jobs go at once.
  F.colaVentana = function (nombre, lista, hacer, reintentar, simultaneos) {
    var cupo = Math.max(1, simultaneos || 1);
    var Q = {
      busy: false,
      current: null,
      progress: {},
      failed: new Set(),
      listeners: [],
    };
    // The jobs under way by key, in the order they started; a finished one
    // stays until the state has been asked again, so that it is not taken
    // up a second time from the list it is still on.
    var enCurso = new Map();
    // The jobs whose work runs, in the order they started: the first is `current`.
    var activos = [];
    function jobs() { return (F.S && F.S[lista]) || []; }
    function report() {
      Q.listeners.forEach(function (fn) {
        try { fn(Q); } catch (e) { console.warn(nombre + ': un oyente falló:', e); }
      });
    }
    function pending(pid) {
      return jobs().filter(function (j) {
        return j.project === pid && !j.ready && !j.error && !Q.failed.has(j.key);
      });
    }
    function failedFor(pid) {
      return jobs().filter(function (j) { return j.project === pid && j.error; });
    }
    function pump() {
      while (enCurso.size < cupo) {
        var job = jobs().find(function (j) {
          return !j.ready && !j.error && j.url && j.key && !Q.failed.has(j.key) && !enCurso.has(j.key);
        });
        if (!job) return;
        lanzar(job);
      }
    }
    async function lanzar(job) {
      enCurso.set(job.key, job);
      activos.push(job);
      Q.busy = true;
      Q.current = activos[0];
      try {
        await hacer(job);
      } finally {
        activos = activos.filter(function (j) { return j !== job; });
        Q.current = activos[0] || null;
      }
      try {
        await F.poll(true);
      } finally {
        enCurso.delete(job.key);
        Q.busy = enCurso.size > 0;
      }
      setTimeout(pump, 50);
    }
    async function retry(key) {
      Q.failed.delete(key);
      try { await reintentar(key); } catch (e) { /* the next pump says */ }
      await F.poll(true);
      pump();
    }
    // How many jobs go at once: n sets it (at least one) and looks for work.
    function aLaVez(n) {
      if (n != null) {
        cupo = Math.max(1, n | 0);
        pump();
      }
      return cupo;
    }
    return { Q: Q, jobs: jobs, report: report, pending: pending, failedFor: failedFor, pump: pump, retry: retry,
      simultaneos: aLaVez };
  };
})();
