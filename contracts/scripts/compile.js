#!/usr/bin/env node
// Compiles the contracts with solcjs and writes one artifact per contract (ABI, creation code, selectors)
// into the output folder. A compile whose inputs (compiler, settings, sources, locked packages) are
// unchanged since the last one is skipped.
//
//   node compile.js --out DIR
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const contractsDir = path.resolve(__dirname, '..');
const sourceDir = path.join(contractsDir, 'src');
const modulesDir = path.join(contractsDir, 'node_modules');

// The local chain runs the shanghai rules; code for a later EVM would not run there.
const EVM_VERSION = 'shanghai';
const OPTIMIZER_RUNS = 200;
// Contracts whose artifacts are written: the source unit that defines it, then the contract name.
const WANTED = [
  ['Token.sol', 'Token'],
  ['IToken.sol', 'IToken'],
  ['TessRA.sol', 'TessRA'],
  ['ITessRA.sol', 'ITessRA'],
  ['@openzeppelin/contracts/proxy/ERC1967/ERC1967Proxy.sol', 'ERC1967Proxy'],
];

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') args.out = argv[++i];
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!args.out) throw new Error('usage: compile.js --out DIR');
  return args;
}

function loadSolc() {
  try {
    return require(path.join(modulesDir, 'solc'));
  } catch (e) {
    throw new Error('solc is not installed: run scripts/prepare.d/contracts-npm first');
  }
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const solc = loadSolc();
  const sources = {};
  for (const file of fs.readdirSync(sourceDir).filter((f) => f.endsWith('.sol')).sort()) {
    sources[file] = { content: fs.readFileSync(path.join(sourceDir, file), 'utf8') };
  }
  const settings = {
    evmVersion: EVM_VERSION,
    optimizer: { enabled: true, runs: OPTIMIZER_RUNS },
    outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object', 'evm.methodIdentifiers'] } },
  };

  const hash = crypto.createHash('sha256');
  hash.update(solc.version());
  hash.update(JSON.stringify(settings));
  hash.update(JSON.stringify(sources));
  hash.update(fs.readFileSync(path.join(contractsDir, 'package-lock.json')));
  hash.update(fs.readFileSync(__filename));
  const digest = hash.digest('hex');

  const out = path.resolve(args.out);
  const stamp = path.join(out, '.inputs-hash');
  const complete = WANTED.every(([, name]) => fs.existsSync(path.join(out, `${name}.json`)));
  if (complete && fs.existsSync(stamp) && fs.readFileSync(stamp, 'utf8') === digest) return;

  const findImports = (importPath) => {
    const resolved = path.resolve(modulesDir, importPath);
    // Imports come only from the installed packages.
    if (!resolved.startsWith(modulesDir + path.sep)) return { error: `import outside node_modules: ${importPath}` };
    try {
      return { contents: fs.readFileSync(resolved, 'utf8') };
    } catch (e) {
      return { error: `not found: ${importPath}` };
    }
  };
  const input = { language: 'Solidity', sources, settings };
  const output = JSON.parse(solc.compile(JSON.stringify(input), { import: findImports }));
  const errors = (output.errors || []).filter((e) => e.severity === 'error');
  for (const e of output.errors || []) {
    if (e.severity === 'error') process.stderr.write(e.formattedMessage + '\n');
  }
  if (errors.length > 0) throw new Error('contract compile failed');

  fs.mkdirSync(out, { recursive: true });
  for (const [unit, name] of WANTED) {
    const c = output.contracts[unit][name];
    const artifact = {
      contractName: name,
      compiler: solc.version(),
      evmVersion: EVM_VERSION,
      abi: c.abi,
      bytecode: c.evm.bytecode.object,
      methodIdentifiers: c.evm.methodIdentifiers,
    };
    fs.writeFileSync(path.join(out, `${name}.json`), JSON.stringify(artifact, null, 1) + '\n');
  }
  fs.writeFileSync(stamp, digest);
}

try {
  main();
} catch (e) {
  process.stderr.write(`compile.js: ${e.message}\n`);
  process.exit(1);
}
