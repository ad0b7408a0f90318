// A test fake in front of dynalite, named as such: dynalite checks no signature, so this
// front verifies every request's SigV4 signature with the test keys (a wrong key or
// signature is refused as the service refuses it) and forwards what passes. ExecuteStatement,
// which dynalite lacks, is answered for the one form a console starts with, a SELECT of every
// attribute of one table with at most one comparison of an attribute with a number or a text,
// through a Scan of dynalite; a LIMIT is refused as the service refuses it (its PartiQL has
// none), and any other statement gets dynalite's own UnknownOperationException. A batch
// write to the table "unprocessed_always" leaves every item unprocessed, as a throttled
// service does. It keeps the operation and body of the last requests that passed its check (a
// SELECT under the table it reads); GET /_front/requests?table=NAME answers those naming that
// table, one JSON object a line, so that a test sees what was sent for its own table among
// those of parallel tests.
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

// A PartiQL name: a double-quoted one (a doubled quote stands for one) or a plain word.
const NAME = String.raw`("(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_]*)`;
const SELECT = new RegExp(String.raw`^\s*SELECT\s+\*\s+FROM\s+${NAME}` +
  String.raw`(?:\s+WHERE\s+${NAME}\s*(=|<>|<=|>=|<|>)\s*(-?\d+(?:\.\d+)?|'(?:[^']|'')*'))?\s*$`, 'is');
const unquote = (n) => (n.startsWith('"') ? n.slice(1, -1).replaceAll('""', '"') : n);

// The Scan that answers a SELECT, or the refusal of a statement this front does not answer.
function scanOf(statement, nextToken) {
  const bare = statement.replace(/'(?:[^']|'')*'|"(?:[^"]|"")*"/g, '');
  if (/^\s*SELECT\b/i.test(bare) && /\bLIMIT\b/i.test(bare))
    return { refusal: ['ValidationException', "Statement wasn't well formed, can't be processed: Unexpected keyword"] };
  const m = SELECT.exec(statement);
  if (!m) return { refusal: ['UnknownOperationException', 'An unknown operation was requested.'] };
  const scan = { TableName: unquote(m[1]) };
  if (m[2]) {
    const literal = m[4];
    scan.FilterExpression = `#a ${m[3]} :v`;
    scan.ExpressionAttributeNames = { '#a': unquote(m[2]) };
    scan.ExpressionAttributeValues = {
      ':v': literal.startsWith("'") ? { S: literal.slice(1, -1).replaceAll("''", "'") } : { N: literal },
    };
  }
  if (nextToken) scan.ExclusiveStartKey = JSON.parse(Buffer.from(nextToken, 'base64').toString());
  return { scan };
}

function executeStatement(req, res, body) {
  let request = {};
  try { request = JSON.parse(body.toString()); } catch { /* refused below */ }
  const { scan, refusal } = scanOf(String(request.Statement ?? ''), request.NextToken);
  if (refusal) return refuse(res, 400, refusal[0], refusal[1]);
  // Kept under the table it reads, so that a test finds the statement among its own requests.
  kept.push({ operation: 'ExecuteStatement', tables: [scan.TableName], request });
  const payload = Buffer.from(JSON.stringify(scan));
  const headers = { ...req.headers, 'x-amz-target': 'DynamoDB_20120810.Scan', 'content-length': payload.length };
  const up = http.request({ host: '127.0.0.1', port: upstreamPort, path: '/', method: 'POST', headers }, (answer) => {
    const parts = [];
    answer.on('data', (c) => parts.push(c));
    answer.on('end', () => {
      const text = Buffer.concat(parts).toString();
      if (answer.statusCode !== 200) {
        res.writeHead(answer.statusCode, { 'content-type': 'application/x-amz-json-1.0' });
        return res.end(text);
      }
      const scanned = JSON.parse(text);
      const out = { Items: scanned.Items ?? [] };
      if (scanned.LastEvaluatedKey)
        out.NextToken = Buffer.from(JSON.stringify(scanned.LastEvaluatedKey)).toString('base64');
      res.writeHead(200, { 'content-type': 'application/x-amz-json-1.0' });
      res.end(JSON.stringify(out));
    });
  });
  up.on('error', (e) => { res.writeHead(502); res.end(`front: ${e.message}`); });
  up.end(payload);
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
    if (target.endsWith('.ExecuteStatement')) return executeStatement(req, res, body);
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
