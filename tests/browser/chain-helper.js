#!/usr/bin/env node
// The chain side of the wallet-page tests, with the harness's ethers:
//   chain-helper.js approve RPC KEY CONTRACT SPENDER AMOUNT   the key's account grants an allowance
//   chain-helper.js redeems RPC CONTRACT RECEIVER              prints the Redeem events' amount,transaction
//   chain-helper.js balance RPC CONTRACT ACCOUNT               prints the token balance
'use strict';

const path = require('path');
const { Wallet, JsonRpcProvider, Contract, id, zeroPadValue, AbiCoder } = require(path.join(__dirname, 'node_modules', 'ethers'));

const kAbi = ['function approve(address spender, uint256 amount) returns (bool)',
  'function balanceOf(address account) view returns (uint256)'];

(async () => {
  const [op, rpc, ...rest] = process.argv.slice(2);
  const provider = new JsonRpcProvider(rpc);
  if (op === 'approve') {
    const [key, contract, spender, amount] = rest;
    const tx = await new Contract(contract, kAbi, new Wallet(key, provider)).approve(spender, BigInt(amount));
    await tx.wait();
  } else if (op === 'redeems') {
    const [contract, receiver] = rest;
    const logs = await provider.getLogs({
      address: contract, fromBlock: 0, toBlock: 'latest',
      topics: [id('Redeem(address,uint256,uint256)'), zeroPadValue(receiver, 32)],
    });
    for (const log of logs) {
      process.stdout.write(BigInt(log.topics[2]).toString() + ',' + BigInt(log.topics[3]).toString() + '\n');
    }
  } else if (op === 'balance') {
    const [contract, account] = rest;
    process.stdout.write((await new Contract(contract, kAbi, provider).balanceOf(account)).toString() + '\n');
  } else {
    throw new Error('unknown operation ' + op);
  }
})().catch((e) => {
  process.stderr.write('chain-helper: ' + e.message + '\n');
  process.exit(1);
});
