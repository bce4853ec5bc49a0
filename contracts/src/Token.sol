// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

import "@openzeppelin/contracts/token/ERC20/ERC20.sol";
import "@openzeppelin/contracts/access/Ownable.sol";

// The reward token. Its supply is held by the utility account (the game's own account); the game grants
// a player an allowance on it, and the player's wallet then redeems that allowance into its own tokens,
// which the Redeem event records with the marker the game gave.
contract Token is ERC20, Ownable {
    // Price of one whole token when bought with ether: a thousandth of an ether.
    uint256 private constant INITIAL_PRICE_IN_WEI = 1e15;

    uint256 public tokenPriceInWei;
    address public utility_account;
    address public minter;

    event Redeem(address indexed receiver, uint256 indexed amount, uint256 indexed transaction);

    modifier onlyMinter() {
        require(msg.sender == minter, "Token: caller is not the minter");
        _;
    }

    constructor(address _utility_account) ERC20("Glyx", "GLYX") {
        require(_utility_account != address(0), "Token: utility account is the zero address");
        utility_account = _utility_account;
        minter = msg.sender;
        tokenPriceInWei = INITIAL_PRICE_IN_WEI;
    }

    function getUtilityAccount() external view returns (address) {
        return utility_account;
    }

    function setUtilityAccount(address _utility_account) external onlyOwner {
        require(_utility_account != address(0), "Token: utility account is the zero address");
        utility_account = _utility_account;
    }

    // Adds to the utility account's supply.
    function mint(uint256 amount) external onlyMinter {
        _mint(utility_account, amount);
    }

    // Spends the caller's allowance from the utility account and pays the tokens to the receiver.
    function redeem(address receiver, uint256 amount, uint256 transaction) external {
        require(receiver != address(0), "Token: receiver is the zero address");
        _spendAllowance(utility_account, msg.sender, amount);
        _transfer(utility_account, receiver, amount);
        emit Redeem(receiver, amount, transaction);
    }

    // Buys qty whole tokens for exactly qty times the price.
    function purchase(uint256 qty) external payable returns (uint256 tokens, uint256 amount) {
        amount = qty * tokenPriceInWei;
        require(msg.value == amount, "Token: payment does not match the price");
        tokens = qty * 10 ** decimals();
        _mint(msg.sender, tokens);
    }

    // Sends ether that purchases paid into the contract.
    function withdraw(uint256 _amount, address _pocket) external onlyOwner {
        require(_pocket != address(0), "Token: pocket is the zero address");
        require(address(this).balance >= _amount, "Token: not enough ether");
        (bool sent, ) = payable(_pocket).call{value: _amount}("");
        require(sent, "Token: ether transfer failed");
    }
}
