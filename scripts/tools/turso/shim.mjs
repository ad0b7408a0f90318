// A test shim in front of tursodb --sync-server, named as such: it checks the bearer token
// (401 without the right one), answers the stream close that tursodb refuses, and fills the
// affected-row count and last insert row id that tursodb leaves at 0 and null, from
// changes() and last_insert_rowid() read in the same batch. Everything else is tursodb's.
//   node shim.mjs LISTEN_PORT TURSODB_PORT TOKEN
import http from 'node:http';

const [listenPort, upstreamPort, token] = process.argv.slice(2);

const writes = /^\s*(insert|update|delete|replace)\b/i;
const inserts = /^\s*(insert|replace)\b/i;

function forward(path, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: upstreamPort, path, method: 'POST',
      headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) } },
    (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// Each write step gets a counter step right after it; the answer drops those again.
function widen(batch) {
  const steps = [];
  const origin = [];
  batch.steps.forEach((step, i) => {
    const at = steps.length;
    const s = { ...step };
    if (s.condition && s.condition.type === 'ok') s.condition = { type: 'ok', step: origin[s.condition.step] };
    steps.push(s);
    origin[i] = at;
    if (writes.test(step.stmt?.sql ?? ''))
      steps.push({ condition: { type: 'ok', step: at },
        stmt: { sql: 'SELECT changes(), last_insert_rowid()', want_rows: true } });
  });
  return { steps, origin };
}

function narrow(result, batch, origin) {
  const stepResults = [];
  const stepErrors = [];
  batch.steps.forEach((step, i) => {
    const r = result.step_results[origin[i]];
    const e = result.step_errors[origin[i]];
    if (r && writes.test(step.stmt?.sql ?? '')) {
      const counters = result.step_results[origin[i] + 1];
      if (counters && counters.rows.length) {
        r.affected_row_count = Number(counters.rows[0][0].value);
        r.last_insert_rowid = inserts.test(step.stmt.sql) ? String(counters.rows[0][1].value) : null;
      }
    }
    stepResults.push(r);
    stepErrors.push(e);
  });
  result.step_results = stepResults;
  result.step_errors = stepErrors;
}

http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    const send = (status, text) => { res.writeHead(status, { 'content-type': 'application/json' }); res.end(text); };
    if ((req.headers.authorization ?? '') !== `Bearer ${token}`) return send(401, 'Unauthorized: invalid token');
    if (req.url !== '/v2/pipeline') return send(404, 'Not Found');
    let pipeline;
    try { pipeline = JSON.parse(Buffer.concat(chunks).toString()); } catch { return send(400, 'bad JSON'); }
    const requests = pipeline.requests ?? [];
    if (requests.length && requests.every((r) => r.type === 'close'))
      return send(200, JSON.stringify({ baton: null, base_url: null,
        results: requests.map(() => ({ type: 'ok', response: { type: 'close' } })) }));
    const plans = requests.map((r) => (r.type === 'batch' ? widen(r.batch) : null));
    const upstream = { ...pipeline, requests: requests.map((r, i) => (plans[i] ? { type: 'batch', batch: { steps: plans[i].steps } } : r)) };
    try {
      const answer = await forward(req.url, JSON.stringify(upstream));
      if (answer.status !== 200) return send(answer.status, answer.body);
      const doc = JSON.parse(answer.body);
      doc.results.forEach((r, i) => {
        if (plans[i] && r.type === 'ok') narrow(r.response.result, requests[i].batch, plans[i].origin);
      });
      send(200, JSON.stringify(doc));
    } catch (e) {
      send(502, `shim: ${e.message}`);
    }
  });
}).listen(Number(listenPort), '127.0.0.1');
