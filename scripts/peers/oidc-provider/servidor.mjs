// A standards-strict OAuth 2.0 authorization server (the npm package
// oidc-provider) with one client-credentials client, over HTTPS on 127.0.0.1
// on a port the system picks. The API tests point the token request at it.
//   node servidor.mjs PORT_FILE CERT_PEM KEY_PEM CLIENT_ID CLIENT_SECRET
// The port is written to PORT_FILE once the server listens; SIGTERM ends it.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import https from 'node:https';
import Provider from 'oidc-provider';

const [portFile, certFile, keyFile, clientId, clientSecret] = process.argv.slice(2);
if (!clientSecret) {
  console.error('usage: node servidor.mjs PORT_FILE CERT_PEM KEY_PEM CLIENT_ID CLIENT_SECRET');
  process.exit(2);
}

const server = https.createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) });
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  const provider = new Provider(`https://127.0.0.1:${port}`, {
    clients: [
      {
        client_id: clientId,
        client_secret: clientSecret,
        grant_types: ['client_credentials'],
        response_types: [],
        redirect_uris: [],
        // The service sends its credentials in the form body.
        token_endpoint_auth_method: 'client_secret_post',
      },
    ],
    features: {
      clientCredentials: { enabled: true },
      devInteractions: { enabled: false },
    },
  });
  server.on('request', provider.callback());
  // Whole or not at all: the test waits for the file to appear.
  writeFileSync(`${portFile}.tmp`, `${port}\n`);
  renameSync(`${portFile}.tmp`, portFile);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
