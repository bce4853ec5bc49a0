#!/usr/bin/env node
// Writes the C++ bindings of the contracts from their compiled ABI: per contract a header
// Tessra/Contracts/<Contract>/ContractDefinition.h with one record per function (<Name>Function),
// output (<Name>OutputDTO), event (<Name>EventDTO) and, for deployable contracts, the deployment record
// (<Contract>Deployment), each over a base record (<Record>Base); and a source file with the code.
//
//   node gen-bindings.js --artifacts DIR --out DIR
'use strict';

const fs = require('fs');
const path = require('path');

const CONTRACTS = ['Token', 'IToken', 'TessRA', 'ITessRA'];

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--artifacts') args.artifacts = argv[++i];
    else if (argv[i] === '--out') args.out = argv[++i];
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!args.artifacts || !args.out) throw new Error('usage: gen-bindings.js --artifacts DIR --out DIR');
  return args;
}

// The naming rule: underscores split words, each word gets an upper-case first letter, and a word written
// all in capitals keeps only its first one (utility_account -> UtilityAccount, URI -> Uri, _amount -> Amount).
function pascal(name) {
  return name
    .split('_')
    .filter((w) => w.length > 0)
    .map((w) => (/^[A-Z0-9]+$/.test(w) && /[A-Z]/.test(w) ? w[0] + w.slice(1).toLowerCase() : w[0].toUpperCase() + w.slice(1)))
    .join('');
}

function cppType(abiType) {
  if (abiType.endsWith('[]')) return `std::vector<${cppType(abiType.slice(0, -2))}>`;
  if (abiType === 'address' || abiType === 'string') return 'std::string';
  if (abiType === 'bool') return 'bool';
  if (/^uint\d*$/.test(abiType)) return 'eth::Uint256';
  if (/^bytes\d*$/.test(abiType)) return 'eth::Bytes';
  throw new Error(`no binding type for ${abiType}`);
}

function propertyNames(params) {
  return params.map((p, i) => (p.name ? pascal(p.name) : `ReturnValue${i + 1}`));
}

const quote = (s) => JSON.stringify(s);
const svArray = (items) => `std::array<std::string_view, ${items.length}>{${items.map(quote).join(', ')}}`;
const describe = (params, withIndexed) =>
  params.map((p) => [p.type, p.name, withIndexed && p.indexed ? 'indexed' : ''].filter((x) => x).join(' ')).join(', ');
const signatureOf = (item) => `${item.name}(${item.inputs.map((p) => p.type).join(',')})`;

function fields(params, names) {
  return params.map((p, i) => `    ${cppType(p.type)} ${names[i]}{};\n`).join('');
}

function argumentsFn(names) {
  return `    std::vector<eth::abi::Value> Arguments() const { return {${names.map((n) => `eth::abi::From(${n})`).join(', ')}}; }\n`;
}

function assignments(params, names, source) {
  return params.map((p, i) => `        ${names[i]} = eth::abi::To<${cppType(p.type)}>(${source}[${i}]);\n`).join('');
}

function functionRecords(fn) {
  const name = pascal(fn.name);
  const names = propertyNames(fn.inputs);
  const outputs = fn.outputs || [];
  let s = '';
  s += `struct ${name}FunctionBase : eth::FunctionMessage {\n`;
  s += `    static constexpr std::string_view kAbiName = ${quote(fn.name)};\n`;
  s += `    static constexpr std::string_view kSignature = ${quote(signatureOf(fn))};\n`;
  s += `    static constexpr auto kParameterNames = ${svArray(names)};\n`;
  s += `    static constexpr auto kReturnTypes = ${svArray(outputs.map((o) => o.type))};\n`;
  s += fields(fn.inputs, names);
  s += argumentsFn(names);
  s += `    eth::Bytes Encode() const { return eth::abi::EncodeCall(kSignature, Arguments()); }\n`;
  s += `};\n`;
  s += `struct ${name}Function : ${name}FunctionBase {};\n\n`;
  if (outputs.length > 0) {
    const outNames = propertyNames(outputs);
    s += `struct ${name}OutputDTOBase {\n`;
    s += `    static constexpr auto kTypes = ${svArray(outputs.map((o) => o.type))};\n`;
    s += `    static constexpr auto kPropertyNames = ${svArray(outNames)};\n`;
    s += fields(outputs, outNames);
    s += `    // Reads the return data of a call; throws eth::AbiError when it does not decode.\n`;
    s += `    void Decode(eth::ByteView data) {\n`;
    s += `        const auto values = eth::abi::Decode(eth::abi::ParseTypes(kTypes), data);\n`;
    s += `        const auto& v = eth::abi::Expect(values, ${outputs.length});\n`;
    s += assignments(outputs, outNames, 'v');
    s += `    }\n`;
    s += `};\n`;
    s += `struct ${name}OutputDTO : ${name}OutputDTOBase {};\n\n`;
  }
  return s;
}

function eventRecords(ev) {
  const name = pascal(ev.name);
  const names = propertyNames(ev.inputs);
  for (const p of ev.inputs) {
    if (p.indexed && (p.type === 'string' || p.type === 'bytes' || p.type.endsWith(']'))) {
      throw new Error(`indexed ${p.type} of ${ev.name} has no binding`);
    }
  }
  let s = '';
  s += `struct ${name}EventDTOBase {\n`;
  s += `    static constexpr std::string_view kEventName = ${quote(ev.name)};\n`;
  s += `    static constexpr std::string_view kSignature = ${quote(signatureOf(ev))};\n`;
  s += `    static constexpr auto kPropertyNames = ${svArray(names)};\n`;
  s += `    static constexpr std::array<bool, ${ev.inputs.length}> kIndexed{${ev.inputs.map((p) => String(!!p.indexed)).join(', ')}};\n`;
  s += fields(ev.inputs, names);
  s += `    static eth::Hash256 Topic() { return eth::abi::EventTopic(kSignature); }\n`;
  s += `    // Reads a log of this event; throws eth::AbiError when it is another event or does not decode.\n`;
  s += `    void Decode(const eth::Log& log) {\n`;
  s += `        const auto values = eth::abi::DecodeEvent(kSignature, std::vector<bool>(kIndexed.begin(), kIndexed.end()), log.topics, log.data);\n`;
  s += `        const auto& v = eth::abi::Expect(values, ${ev.inputs.length});\n`;
  s += assignments(ev.inputs, names, 'v');
  s += `    }\n`;
  s += `};\n`;
  s += `struct ${name}EventDTO : ${name}EventDTOBase {};\n\n`;
  return s;
}

function deploymentRecords(contract, ctor) {
  const inputs = ctor ? ctor.inputs : [];
  const names = propertyNames(inputs);
  let s = '';
  s += `struct ${contract}DeploymentBase : eth::ContractDeploymentMessage {\n`;
  s += `    // The creation code as hex text, without "0x".\n`;
  s += `    static std::string_view ByteCode();\n`;
  s += `    static constexpr auto kConstructorTypes = ${svArray(inputs.map((p) => p.type))};\n`;
  s += `    static constexpr auto kParameterNames = ${svArray(names)};\n`;
  s += fields(inputs, names);
  s += argumentsFn(names);
  s += `    // Creation code followed by the encoded constructor arguments.\n`;
  s += `    eth::Bytes Encode() const {\n`;
  s += `        eth::Bytes out = eth::FromHex(ByteCode());\n`;
  s += `        const eth::Bytes args = eth::abi::Encode(eth::abi::ParseTypes(kConstructorTypes), Arguments());\n`;
  s += `        out.insert(out.end(), args.begin(), args.end());\n`;
  s += `        return out;\n`;
  s += `    }\n`;
  s += `};\n`;
  s += `struct ${contract}Deployment : ${contract}DeploymentBase {};\n\n`;
  return s;
}

function generate(artifact) {
  const contract = artifact.contractName;
  const functions = artifact.abi.filter((x) => x.type === 'function').sort((a, b) => a.name.localeCompare(b.name));
  const events = artifact.abi.filter((x) => x.type === 'event').sort((a, b) => a.name.localeCompare(b.name));
  const ctor = artifact.abi.find((x) => x.type === 'constructor');
  const deployable = artifact.bytecode.length > 0;

  let h = '';
  h += `#pragma once\n// Generated from the compiled ABI of ${contract} by contracts/scripts/gen-bindings.js: do not edit.\n\n`;
  h += `#include <eth/ContractMessages.h>\n#include <eth/RpcTypes.h>\n\n#include <array>\n#include <string>\n#include <string_view>\n#include <vector>\n\n`;
  h += `namespace Tessra::Contracts::${contract}::ContractDefinition {\n\n`;
  if (deployable) h += deploymentRecords(contract, ctor);
  for (const fn of functions) h += functionRecords(fn);
  for (const ev of events) h += eventRecords(ev);
  h += `// Every function and event of the ABI, for checks against the expected interface.\n`;
  h += `inline constexpr std::array<eth::FunctionInfo, ${functions.length}> kFunctions{{\n`;
  for (const fn of functions) {
    h += `    {${quote(fn.name)}, ${quote(signatureOf(fn))}, ${quote(describe(fn.inputs, false))}, ${quote(describe(fn.outputs || [], false))}},\n`;
  }
  h += `}};\n`;
  h += `inline constexpr std::array<eth::EventInfo, ${events.length}> kEvents{{\n`;
  for (const ev of events) h += `    {${quote(ev.name)}, ${quote(signatureOf(ev))}, ${quote(describe(ev.inputs, true))}},\n`;
  h += `}};\n\n`;
  h += `}  // namespace Tessra::Contracts::${contract}::ContractDefinition\n`;

  let c = `// Generated from the compiled code of ${contract} by contracts/scripts/gen-bindings.js: do not edit.\n`;
  c += `#include <Tessra/Contracts/${contract}/ContractDefinition.h>\n\n`;
  c += `namespace Tessra::Contracts::${contract}::ContractDefinition {\n\n`;
  if (deployable) {
    c += `namespace {\nconstexpr char kByteCode[] =\n`;
    const code = artifact.bytecode;
    const CHUNK = 100;
    for (let i = 0; i < code.length; i += CHUNK) c += `    "${code.slice(i, i + CHUNK)}"\n`;
    c += `    ;\n}  // namespace\n\n`;
    c += `std::string_view ${contract}DeploymentBase::ByteCode() { return kByteCode; }\n\n`;
  }
  c += `}  // namespace Tessra::Contracts::${contract}::ContractDefinition\n`;
  return { header: h, source: c };
}

function writeIfChanged(file, text) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  for (const name of CONTRACTS) {
    const artifact = JSON.parse(fs.readFileSync(path.join(args.artifacts, `${name}.json`), 'utf8'));
    const { header, source } = generate(artifact);
    const dir = path.join(args.out, 'Tessra', 'Contracts', name);
    writeIfChanged(path.join(dir, 'ContractDefinition.h'), header);
    writeIfChanged(path.join(dir, 'ContractDefinition.cpp'), source);
  }
}

try {
  main();
} catch (e) {
  process.stderr.write(`gen-bindings.js: ${e.message}\n`);
  process.exit(1);
}
