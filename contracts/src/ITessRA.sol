// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// What the game and the back-end's pages need of the asset contract beyond ERC-1155.
interface ITessRA {
    function mintBatch(uint256[] memory ids, uint256[] memory quantities) external;
    function purchaseAssets(address sender, uint256[] memory assetId) external payable;
    function setPrice(uint256 price) external;
}
