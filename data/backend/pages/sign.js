// The sign page: the wallet signs the text shown (a personal message), the signature goes back to the
// back-end under the sign-in's transaction id.
'use strict';

document.addEventListener('DOMContentLoaded', () => {
  const transaction = wallet.param('transaction') || '';
  const message = wallet.param('message') || '';
  document.getElementById('message').textContent = message;
  const action = document.getElementById('action');
  action.addEventListener('click', async () => {
    action.disabled = true;
    wallet.status('pending', 'Waiting for the wallet…');
    try {
      const address = await wallet.account();
      const signature = await wallet.provider().request({
        method: 'personal_sign',
        params: [wallet.hexOf(message), address],
      });
      await wallet.json(await fetch('index.cfm?event=block.sign', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ transaction, address, signature }),
      }));
      wallet.status('done', 'Signed in as ' + address + '. You can go back to the game.');
    } catch (e) {
      wallet.status('error', 'Not signed: ' + wallet.errorText(e));
      action.disabled = false;
    }
  });
});
