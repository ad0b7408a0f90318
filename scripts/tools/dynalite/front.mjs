// A test fake in front of dynalite, named as such: dynalite checks no signature, so this
// front verifies every request's SigV4 signature with the test keys (a wrong key or
// signature is refused as the service refuses it) and forwards what passes. ExecuteStatement,
// which dynalite lacks, is answered with dynalite's own UnknownOperationException, and a batch
// write to the table "unprocessed_always" leaves every item unprocessed, as a throttled
// service does. It keeps the operation and body of the last requests that passed its check;
// GET /_front/requests?table=NAME answers those naming that table, one JSON object a line, so
// that a test sees what was sent for its own table among those of parallel tests.
//   node front.mjs LISTEN_PORT DYNALITE_PORT ACCESS_KEY SECRET_KEY
import crypto from 'node:crypto';
import http from 'node:http';

const [listenPort, upstreamPort, accessKey, secretKey] = process.argv.slice(2);

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

const KEPT = 50000;
const kept = [];

// The tables a request names: its TableName, or the keys of a batch's RequestItems.
function tablesOf(request) {
  const names = [];
  if (typeof request?.TableName === 'string') names.push(request.TableName);
  if (request?.RequestItems && typeof request.RequestItems === 'object')
    names.push(...Object.keys(request.RequestItems));
  return names;
}

function keep(target, body) {
  let request = null;
  try { request = JSON.parse(body.toString()); } catch { return; }
  kept.push({ operation: target.split('.').pop(), tables: tablesOf(request), request });
  if (kept.length > KEPT) kept.splice(0, kept.length - KEPT);
}

function answerKept(req, res) {
  const table = new URL(req.url, 'http://front').searchParams.get('table') ?? '';
  const lines = kept.filter((k) => k.tables.includes(table))
    .map((k) => JSON.stringify({ operation: k.operation, request: k.request }) + '\n');
  res.writeHead(200, { 'content-type': 'application/x-ndjson' });
  res.end(lines.join(''));
}

function refuse(res, status, type, message) {
  res.writeHead(status, { 'content-type': 'application/x-amz-json-1.0' });
  res.end(JSON.stringify({ __type: `com.amazonaws.dynamodb.v20120810#${type}`, message }));
}

// The reason a request's signature does not hold, or null when it does.
function check(req, body) {
  const auth = req.headers.authorization ?? '';
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]+)$/.exec(auth);
  if (!m) return ['MissingAuthenticationTokenException', 'Request is missing Authentication Token'];
  const [, key, date, region, service, signedHeaders, signature] = m;
  if (key !== accessKey) return ['UnrecognizedClientException', 'The security token included in the request is invalid.'];
  const amzDate = req.headers['x-amz-date'] ?? '';
  const headers = signedHeaders.split(';');
  const canonicalHeaders = headers.map((h) => `${h}:${String(req.headers[h] ?? '').trim().replace(/\s+/g, ' ')}\n`).join('');
  const [path, query = ''] = req.url.split('?');
  const canonical = ['POST', path, query, canonicalHeaders, signedHeaders, sha256(body)].join('\n');
  const scope = `${date}/${region}/${service}/aws4_request`;
  const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonical)].join('\n');
  let k = hmac(`AWS4${secretKey}`, date);
  for (const part of [region, service, 'aws4_request']) k = hmac(k, part);
  const expected = crypto.createHmac('sha256', k).update(toSign).digest('hex');
  if (expected !== signature)
    return ['InvalidSignatureException', 'The request signature we calculated does not match the signature you provided.'];
  return null;
}

http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    if (req.method === 'GET' && req.url.startsWith('/_front/requests')) return answerKept(req, res);
    const problem = check(req, body);
    if (problem) return refuse(res, 400, problem[0], problem[1]);
    const target = req.headers['x-amz-target'] ?? '';
    keep(target, body);
    if (target.endsWith('.ExecuteStatement'))
      return refuse(res, 400, 'UnknownOperationException', 'An unknown operation was requested.');
    if (target.endsWith('.BatchWriteItem')) {
      const request = JSON.parse(body.toString());
      if (request.RequestItems?.unprocessed_always) {
        res.writeHead(200, { 'content-type': 'application/x-amz-json-1.0' });
        return res.end(JSON.stringify({ UnprocessedItems: request.RequestItems }));
      }
    }
    const up = http.request({ host: '127.0.0.1', port: upstreamPort, path: req.url, method: req.method,
      headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    up.on('error', (e) => { res.writeHead(502); res.end(`front: ${e.message}`); });
    up.end(body);
  });
}).listen(Number(listenPort), '127.0.0.1');
