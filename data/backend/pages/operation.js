// The wallet-operation page: the back-end reads the encrypted payload and names the transaction; the
// page shows what it does, checks the wallet's account and chain, has the wallet send it and waits for
// its receipt.
'use strict';

const kReceiptPollMs = 1000;
const kReceiptPolls = 120;

function showSummary(summary) {
  const list = document.getElementById('summary');
  list.replaceChildren();
  for (const item of summary) {
    const term = document.createElement('dt');
    term.textContent = item.label;
    const value = document.createElement('dd');
    value.textContent = item.value;
    list.append(term, value);
  }
}

async function waitForReceipt(provider, hash) {
  for (let i = 0; i < kReceiptPolls; ++i) {
    const receipt = await provider.request({ method: 'eth_getTransactionReceipt', params: [hash] });
    if (receipt) return receipt;
    await new Promise((resolve) => setTimeout(resolve, kReceiptPollMs));
  }
  throw new Error('the transaction was not mined in time');
}

async function carryOut(op) {
  const provider = wallet.provider();
  const account = await wallet.account();
  if (op.account && account !== op.account) {
    throw new Error('the wallet account ' + account + ' is not the receiver ' + op.account);
  }
  if (op.chainId) {
    const chain = await provider.request({ method: 'eth_chainId' });
    if (BigInt(chain) !== BigInt(op.chainId)) throw new Error('the wallet is on chain ' + chain + ', not ' + op.chainId);
  }
  let value = op.value || '0x0';
  if (op.priceCall) {
    const price = await provider.request({ method: 'eth_call', params: [{ to: op.to, data: op.priceCall }, 'latest'] });
    value = '0x' + (BigInt(price) * BigInt(op.quantity)).toString(16);
  }
  const hash = await provider.request({
    method: 'eth_sendTransaction',
    params: [{ from: account, to: op.to, data: op.data, value }],
  });
  wallet.status('pending', 'Sent ' + hash + '; waiting for it to be mined…');
  const receipt = await waitForReceipt(provider, hash);
  if (BigInt(receipt.status) !== 1n) throw new Error('the transaction ' + hash + ' failed');
  return hash;
}

document.addEventListener('DOMContentLoaded', async () => {
  document.getElementById('message').textContent = wallet.param('message') || '';
  const action = document.getElementById('action');
  let op;
  try {
    const encreq = wallet.param('encreq') || '';
    op = await wallet.json(await fetch('index.cfm?event=block.operation&encreq=' + encodeURIComponent(encreq)));
    showSummary(op.summary || []);
    action.disabled = false;
  } catch (e) {
    wallet.status('error', 'This operation cannot be carried out: ' + wallet.errorText(e));
    return;
  }
  action.addEventListener('click', async () => {
    action.disabled = true;
    wallet.status('pending', 'Waiting for the wallet…');
    try {
      const hash = await carryOut(op);
      wallet.status('done', 'Done: ' + hash + '. You can go back to the game.');
    } catch (e) {
      wallet.status('error', 'Not done: ' + wallet.errorText(e));
      action.disabled = false;
    }
  });
});
