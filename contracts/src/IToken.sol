// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// What the game and the back-end's pages need of the reward token.
interface IToken {
    event Transfer(address indexed from, address indexed to, uint256 value);
    event Approval(address indexed owner, address indexed spender, uint256 value);

    function allowance(address owner, address spender) external view returns (uint256);
    function approve(address spender, uint256 amount) external returns (bool);
    function balanceOf(address account) external view returns (uint256);
    function convertAmount(uint256 amount) external view returns (uint256);
    function getUtilityAccount() external view returns (address);
    function mint(uint256 amount) external;
    function purchase(uint256 amount) external payable returns (uint256, uint256);
    function redeem(address receiver, uint256 amount, uint256 transaction) external;
    function totalSupply() external view returns (uint256);
    function transfer(address recipient, uint256 amount) external returns (bool);
    function transferFrom(address from, address to, uint256 amount) external returns (bool);
    function withdraw(uint256 amount, address pocket) external;
}
