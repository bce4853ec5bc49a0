// The wallet pages' shared part: the wallet only through window.ethereum (EIP-1193), every value put
// into the page as text, the outcome in #status's data-state (pending, done, error).
'use strict';

const wallet = {
  // The page's own query, decoded by the form rules ("+" is a space).
  param(name) {
    return new URLSearchParams(window.location.search).get(name);
  },
  status(state, text) {
    const el = document.getElementById('status');
    el.dataset.state = state;
    el.textContent = text;
  },
  provider() {
    if (!window.ethereum || typeof window.ethereum.request !== 'function') {
      throw new Error('no wallet in this browser (window.ethereum)');
    }
    return window.ethereum;
  },
  async account() {
    const accounts = await wallet.provider().request({ method: 'eth_requestAccounts' });
    if (!Array.isArray(accounts) || accounts.length === 0) throw new Error('the wallet gave no account');
    return String(accounts[0]).toLowerCase();
  },
  // UTF-8 bytes of the text as 0x hex, the form personal_sign takes.
  hexOf(text) {
    return '0x' + Array.from(new TextEncoder().encode(text), (b) => b.toString(16).padStart(2, '0')).join('');
  },
  async json(response) {
    const text = await response.text();
    if (!response.ok) throw new Error(text || ('the back-end answered ' + response.status));
    return JSON.parse(text);
  },
  errorText(e) {
    return (e && e.message) ? e.message : String(e);
  },
};
