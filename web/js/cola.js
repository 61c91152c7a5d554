// The window's share of jobs that the state poll lists (layer captures,
// person analyses): one job at a time, the first that is not ready, has no
// error, has an address and did not fail here; after each one the state is
// asked again and the next is looked for. A job that failed here waits for
// retry, which asks the program to try it again. Progress goes to listeners.
(function () {
  'use strict';
  var F = window.F;

  // nombre: for the console's warnings; lista: the state's list; hacer(job):
  // one job's work; reintentar(key): the program's retry of a key.
  F.colaVentana = function (nombre, lista, hacer, reintentar) {
    var Q = {
      busy: false,
      current: null,
      progress: {},
      failed: new Set(),
      listeners: [],
    };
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
    async function pump() {
      if (Q.busy) return;
      var job = jobs().find(function (j) {
        return !j.ready && !j.error && j.url && j.key && !Q.failed.has(j.key);
      });
      if (!job) return;
      Q.busy = true;
      try {
        await hacer(job);
      } finally {
        Q.busy = false;
      }
      await F.poll(true);
      setTimeout(pump, 50);
    }
    async function retry(key) {
      Q.failed.delete(key);
      try { await reintentar(key); } catch (e) { /* the next pump says */ }
      await F.poll(true);
      pump();
    }
    return { Q: Q, jobs: jobs, report: report, pending: pending, failedFor: failedFor, pump: pump, retry: retry };
  };
})();
