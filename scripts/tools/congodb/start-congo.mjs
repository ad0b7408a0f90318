// Starts CongoDB on 127.0.0.1 with in-memory storage: node start-congo.mjs PORT
import { CongoServer } from './server/index.js';

const port = Number(process.argv[2] || 27017);
const server = new CongoServer({ port, host: '127.0.0.1', storage: 'memory' });
await server.start();
console.log('congodb listening', server.getConnectionUri());
for (const sig of ['SIGTERM', 'SIGINT'])
  process.on(sig, async () => { await server.stop(); process.exit(0); });
