#!/usr/bin/env node
// A local development chain with the game's contracts: starts ganache on a loopback port with
// deterministic accounts, deploys the reward token and the asset contract (behind its proxy), mints
// test assets to the game account, writes the settings the game needs and the encrypted key file of the
// game account, then runs until interrupted.
//
//   node devchain.js --port P --settings-out FILE --keys-out DIR [--security-settings FILE]
//
// The key file is protected like every key file of the system (AES-256-CBC, PKCS#7, Base64), with the
// key and IV of the security settings file (default: data/settings/default.json).
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const contractsDir = path.resolve(__dirname, '..');
const repoDir = path.resolve(contractsDir, '..');
const artifactsDir = path.join(contractsDir, 'build', 'artifacts');

const HOST = '127.0.0.1';
const CHAIN_ID = 1337;
const HARDFORK = 'shanghai';
const ACCOUNTS = 10;
const GAS_LIMIT = 8000000;
const ASSET_NAME = 'TessRA';
const ASSET_SYMBOL = 'TESSRA';
const ASSET_URI = 'https://assets.invalid/{id}.json';
const FIRST_ASSET_ID = 10000;
const ASSET_IDS = 8;  // test assets 10000 to 10007
const ASSET_QUANTITY = 100;  // of each
const ASSET_PRICE_IN_WEI = 10n ** 15n;
const INITIAL_GLYX = 1000n * 10n ** 18n;  // of the game account
const KEY_FILE = 'key';
const SECURITY_KEY_SETTING = 'securityKey';
const SECURITY_IV_SETTING = 'securityIv';
const AES_KEY_BYTES = 32;
const AES_IV_BYTES = 16;

function usage() {
  return 'usage: devchain --port P --settings-out FILE --keys-out DIR [--security-settings FILE]';
}

function parseArgs(argv) {
  const args = { securitySettings: path.join(repoDir, 'data', 'settings', 'default.json') };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--port': args.port = Number(value); i++; break;
      case '--settings-out': args.settingsOut = value; i++; break;
      case '--keys-out': args.keysOut = value; i++; break;
      case '--security-settings': args.securitySettings = value; i++; break;
      default: throw new Error(`unknown argument ${argv[i]}\n${usage()}`);
    }
  }
  if (!Number.isInteger(args.port) || args.port <= 0 || args.port > 65535 || !args.settingsOut || !args.keysOut) {
    throw new Error(usage());
  }
  return args;
}

// ---- a small ABI encoder for the deploy calls ---------------------------------------------------------

const word = (hex) => hex.padStart(64, '0');
const uintWord = (n) => word(BigInt(n).toString(16));
const padRight = (hex) => hex + '0'.repeat((64 - (hex.length % 64)) % 64);

function encodeArgs(types, values) {
  const heads = [];
  const tails = [];
  let tailOffset = 32 * types.length;
  types.forEach((type, i) => {
    const v = values[i];
    let tail = null;
    if (type === 'address') heads.push(word(v.toLowerCase().replace(/^0x/, '')));
    else if (type === 'uint256') heads.push(uintWord(v));
    else if (type === 'string' || type === 'bytes') {
      const hex = type === 'string' ? Buffer.from(v, 'utf8').toString('hex') : v.replace(/^0x/, '');
      tail = uintWord(hex.length / 2) + padRight(hex);
    } else if (type === 'uint256[]') tail = uintWord(v.length) + v.map(uintWord).join('');
    else throw new Error(`encoder has no ${type}`);
    if (tail !== null) {
      heads.push(uintWord(tailOffset));
      tails.push(tail);
      tailOffset += tail.length / 2;
    }
  });
  return heads.join('') + tails.join('');
}

function callData(artifact, name, types, values) {
  const selector = artifact.methodIdentifiers[`${name}(${types.join(',')})`];
  if (!selector) throw new Error(`${artifact.contractName} has no ${name}(${types.join(',')})`);
  return '0x' + selector + encodeArgs(types, values);
}

// ---- chain steps ----------------------------------------------------------------------------------------

async function send(provider, from, tx) {
  const hash = await provider.request({ method: 'eth_sendTransaction', params: [{ from, gas: '0x' + GAS_LIMIT.toString(16), ...tx }] });
  const receipt = await provider.request({ method: 'eth_getTransactionReceipt', params: [hash] });
  if (!receipt || receipt.status !== '0x1') throw new Error(`transaction ${hash} failed`);
  return receipt;
}

async function deploy(provider, from, artifact, types = [], values = []) {
  const receipt = await send(provider, from, { data: '0x' + artifact.bytecode + encodeArgs(types, values) });
  return receipt.contractAddress;
}

function readSecurity(file) {
  let settings;
  try {
    settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    throw new Error(`cannot read the security settings ${file}: ${e.message}`);
  }
  const key = Buffer.from(String(settings[SECURITY_KEY_SETTING] || ''), 'ascii');
  const iv = Buffer.from(String(settings[SECURITY_IV_SETTING] || ''), 'ascii');
  if (key.length !== AES_KEY_BYTES || iv.length !== AES_IV_BYTES) {
    throw new Error(`${file} lacks a ${AES_KEY_BYTES}-character ${SECURITY_KEY_SETTING} and a ${AES_IV_BYTES}-character ${SECURITY_IV_SETTING}`);
  }
  return { key, iv };
}

function protect(text, { key, iv }) {
  const cipher = crypto.createCipheriv('aes-256-cbc', key, iv);  // PKCS#7 padding is Node's default
  return Buffer.concat([cipher.update(Buffer.from(text, 'ascii')), cipher.final()]).toString('base64');
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const security = readSecurity(args.securitySettings);
  execFileSync(process.execPath, [path.join(__dirname, 'compile.js'), '--out', artifactsDir], { stdio: 'inherit' });
  const load = (name) => JSON.parse(fs.readFileSync(path.join(artifactsDir, `${name}.json`), 'utf8'));
  const tokenArtifact = load('Token');
  const assetArtifact = load('TessRA');
  const proxyArtifact = load('ERC1967Proxy');

  const ganache = require(path.join(contractsDir, 'node_modules', 'ganache'));
  const server = ganache.server({
    wallet: { deterministic: true, totalAccounts: ACCOUNTS },
    chain: { chainId: CHAIN_ID, hardfork: HARDFORK },
    logging: { quiet: true },
  });
  await server.listen(args.port, HOST);
  const provider = server.provider;
  const accounts = provider.getInitialAccounts();
  const game = Object.keys(accounts)[0];

  const glyx = await deploy(provider, game, tokenArtifact, ['address'], [game]);
  await send(provider, game, { to: glyx, data: callData(tokenArtifact, 'mint', ['uint256'], [INITIAL_GLYX]) });

  const implementation = await deploy(provider, game, assetArtifact);
  const init = callData(assetArtifact, 'initialize', ['string', 'string', 'address', 'string'],
                        [ASSET_NAME, ASSET_SYMBOL, glyx, ASSET_URI]);
  const tessra = await deploy(provider, game, proxyArtifact, ['address', 'bytes'], [implementation, init]);
  const ids = Array.from({ length: ASSET_IDS }, (_, i) => FIRST_ASSET_ID + i);
  await send(provider, game, {
    to: tessra,
    data: callData(assetArtifact, 'mintBatch', ['uint256[]', 'uint256[]'], [ids, ids.map(() => ASSET_QUANTITY)]),
  });
  await send(provider, game, { to: tessra, data: callData(assetArtifact, 'setPrice', ['uint256'], [ASSET_PRICE_IN_WEI]) });

  const url = `http://${HOST}:${args.port}`;
  const settings = { blockchain: url, contractAddresses: { GLYX: glyx, TESSRA: tessra }, oradelAccount: game };
  fs.mkdirSync(path.dirname(path.resolve(args.settingsOut)), { recursive: true });
  fs.writeFileSync(args.settingsOut, JSON.stringify(settings, null, 2) + '\n');
  fs.mkdirSync(args.keysOut, { recursive: true });
  const keyFile = path.join(args.keysOut, KEY_FILE);
  fs.writeFileSync(keyFile, protect(accounts[game].secretKey, security), { mode: 0o600 });
  fs.chmodSync(keyFile, 0o600);

  process.stdout.write(`devchain: ready on ${url}\n`);

  const stop = () => {
    server.close().then(() => process.exit(0), () => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main().catch((e) => {
  process.stderr.write(`devchain: ${e.message}\n`);
  process.exit(1);
});
