// The documents of a collection as canonical Extended JSON, one a line in _id order, read from
// the server with the bson package's own codec over a bare OP_MSG: a judge of what the server
// holds that shares no code with the program. Fields stand in name order (the program's JSON
// reader orders them so), and a document whose field names begin with "$" (which would print
// as the Extended JSON of a typed value) is marked as a document. Given a file of canonical
// Extended JSON documents, one a line, it inserts them first.
// node mongo_documents.mjs CONGODB_TOOLS_DIR PORT DATABASE COLLECTION [FILE]
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';

import fs from 'node:fs';

const [dir, port, db, collection, file] = process.argv.slice(2);
const { BSON, EJSON } = createRequire(path.resolve(dir, 'package.json'))('bson');

function message(doc) {
  const body = BSON.serialize(doc);
  const header = Buffer.alloc(21);
  header.writeInt32LE(21 + body.length, 0);
  header.writeInt32LE(1, 4);
  header.writeInt32LE(0, 8);
  header.writeInt32LE(2013, 12); // OP_MSG
  header.writeUInt32LE(0, 16);
  header.writeUInt8(0, 20); // a body section
  return Buffer.concat([header, body]);
}

function ask(doc) {
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), '127.0.0.1');
    let data = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      data = Buffer.concat([data, chunk]);
      if (data.length < 4 || data.length < data.readInt32LE(0))
        return;
      socket.end();
      resolve(BSON.deserialize(data.subarray(21, data.readInt32LE(0)), { promoteValues: false }));
    });
    socket.write(message(doc));
  });
}

if (file) {
  const documents = fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.trim())
    .map((l) => EJSON.parse(l, { relaxed: false }));
  const done = await ask({ insert: collection, documents, $db: db });
  if (done.ok != 1 || done.writeErrors) {
    console.log(EJSON.stringify(done));
    process.exit(1);
  }
}
const reply = await ask({ find: collection, filter: {}, sort: { _id: 1 }, batchSize: 100000, $db: db });
if (!reply.cursor) {
  console.log(EJSON.stringify(reply));
  process.exit(1);
}
function plain(v) {
  if (Array.isArray(v))
    return v.map(plain);
  if (v === null || typeof v !== 'object' || v._bsontype || v instanceof Date)
    return v;
  const out = {};
  for (const k of Object.keys(v).sort())
    out[k] = plain(v[k]);
  return Object.keys(out).some((k) => k.startsWith('$')) ? { document: out } : out;
}
for (const d of reply.cursor.firstBatch)
  console.log(EJSON.stringify(plain(d), { relaxed: false }));
