// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// The proxy that the asset contract is deployed behind; only the deploy step uses it.
import "@openzeppelin/contracts/proxy/ERC1967/ERC1967Proxy.sol";
