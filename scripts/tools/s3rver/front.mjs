// A test fake in front of s3rver, named as such: s3rver accepts any signature, so this front
// verifies every request's Signature Version 4 (header form) with the test keys, as the
// service does, and forwards what passes. A request signed with another key, another secret,
// a body that does not match its x-amz-content-sha256, or no signature at all is refused
// with the service's error document. What passes goes on under s3rver's own access key (s3rver
// knows only that one and checks no signature), and only once its whole body has arrived: a
// request whose connection breaks off before is dropped, as the service stores nothing of a PUT
// short of its Content-Length (s3rver itself keeps what it got as the object).
//   node front.mjs LISTEN_PORT S3RVER_PORT ACCESS_KEY SECRET_KEY S3RVER_ACCESS_KEY
import crypto from 'node:crypto';
import http from 'node:http';

const [listenPort, upstreamPort, accessKey, secretKey, upstreamKey] = process.argv.slice(2);

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

function refuse(res, status, code, message) {
  res.writeHead(status, { 'content-type': 'application/xml' });
  res.end(`<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code>` +
    `<Message>${message}</Message></Error>`);
}

// RFC 3986 encoding as SigV4 wants it: unreserved characters stay, the rest is %XX.
function encode(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

function canonicalQuery(query) {
  if (!query) return '';
  return query.split('&').filter((p) => p.length > 0).map((p) => {
    const at = p.indexOf('=');
    const k = decodeURIComponent((at < 0 ? p : p.slice(0, at)).replace(/\+/g, '%20'));
    const v = at < 0 ? '' : decodeURIComponent(p.slice(at + 1).replace(/\+/g, '%20'));
    return [encode(k), encode(v)];
  }).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0))
    .map(([k, v]) => `${k}=${v}`).join('&');
}

// The path as S3 signs it: each segment decoded, then encoded once.
function canonicalPath(path) {
  return path.split('/').map((s) => encode(decodeURIComponent(s))).join('/') || '/';
}

// The reason a request's signature does not hold, or null when it does.
function check(req, body) {
  const auth = req.headers.authorization ?? '';
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]+)$/.exec(auth);
  if (!m) return [403, 'AccessDenied', 'Access Denied'];
  const [, key, date, region, service, signedHeaders, signature] = m;
  if (key !== accessKey)
    return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  const payload = req.headers['x-amz-content-sha256'] ?? '';
  if (payload !== 'UNSIGNED-PAYLOAD' && payload !== sha256(body))
    return [400, 'XAmzContentSHA256Mismatch', 'The provided x-amz-content-sha256 header does not match what was computed.'];
  const amzDate = req.headers['x-amz-date'] ?? '';
  const headers = signedHeaders.split(';');
  const canonicalHeaders = headers.map((h) => `${h}:${String(req.headers[h] ?? '').trim().replace(/\s+/g, ' ')}\n`).join('');
  const at = req.url.indexOf('?');
  const path = at < 0 ? req.url : req.url.slice(0, at);
  const query = at < 0 ? '' : req.url.slice(at + 1);
  const canonical = [req.method, canonicalPath(path), canonicalQuery(query), canonicalHeaders,
    signedHeaders, payload].join('\n');
  const scope = `${date}/${region}/${service}/aws4_request`;
  const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonical)].join('\n');
  let k = hmac(`AWS4${secretKey}`, date);
  for (const part of [region, service, 'aws4_request']) k = hmac(k, part);
  const expected = crypto.createHmac('sha256', k).update(toSign).digest('hex');
  if (expected !== signature)
    return [403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided.'];
  return null;
}

http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const problem = check(req, body);
    if (problem) return refuse(res, ...problem);
    const authorization = req.headers.authorization.replace(`Credential=${accessKey}/`,
      `Credential=${upstreamKey}/`);
    const up = http.request({ host: '127.0.0.1', port: upstreamPort, path: req.url, method: req.method,
      headers: { ...req.headers, authorization, host: `127.0.0.1:${upstreamPort}` } }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    up.on('error', (e) => { res.writeHead(502); res.end(`front: ${e.message}`); });
    up.end(body);
  });
}).listen(Number(listenPort), '127.0.0.1');
