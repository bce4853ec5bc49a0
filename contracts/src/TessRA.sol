// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

import "@openzeppelin/contracts-upgradeable/token/ERC1155/ERC1155Upgradeable.sol";
import "@openzeppelin/contracts-upgradeable/token/ERC1155/utils/ERC1155HolderUpgradeable.sol";
import "@openzeppelin/contracts-upgradeable/token/ERC1155/utils/ERC1155ReceiverUpgradeable.sol";
import "@openzeppelin/contracts-upgradeable/access/OwnableUpgradeable.sol";
import "@openzeppelin/contracts-upgradeable/proxy/utils/Initializable.sol";
import "@openzeppelin/contracts-upgradeable/proxy/utils/UUPSUpgradeable.sol";

// The puzzle-asset token, deployed behind an ERC-1967 proxy. The minter mints asset tokens to itself; a
// buyer that the holder has approved as operator takes one of each chosen asset for the price each.
contract TessRA is Initializable, ERC1155Upgradeable, ERC1155HolderUpgradeable, OwnableUpgradeable, UUPSUpgradeable {
    string public name;
    string public symbol;
    address public deployerAddress;
    address public minter;
    uint256 public latestTokenId;
    uint256 public price;
    address private tokenContractAddress;

    /// @custom:oz-upgrades-unsafe-allow constructor
    constructor() {
        _disableInitializers();
    }

    function initialize(string memory _name, string memory _symbol, address _tokenContractAddress, string memory _uri)
        public
        initializer
    {
        __ERC1155_init(_uri);
        __ERC1155Holder_init();
        __Ownable_init();
        __UUPSUpgradeable_init();
        name = _name;
        symbol = _symbol;
        tokenContractAddress = _tokenContractAddress;
        deployerAddress = msg.sender;
        minter = msg.sender;
    }

    function mintBatch(uint256[] memory ids, uint256[] memory quantities) external {
        require(msg.sender == minter, "TessRA: caller is not the minter");
        _mintBatch(msg.sender, ids, quantities, "");
        for (uint256 i = 0; i < ids.length; ++i) {
            if (ids[i] > latestTokenId) latestTokenId = ids[i];
        }
    }

    function setPrice(uint256 _price) external onlyOwner {
        price = _price;
    }

    // Moves one of each asset from _sender to the caller, who must be _sender's approved operator.
    function purchaseAssets(address _sender, uint256[] memory _assets) external payable {
        require(msg.value == price * _assets.length, "TessRA: payment does not match the price");
        uint256[] memory amounts = new uint256[](_assets.length);
        for (uint256 i = 0; i < _assets.length; ++i) amounts[i] = 1;
        safeBatchTransferFrom(_sender, msg.sender, _assets, amounts, "");
    }

    function supportsInterface(bytes4 interfaceId)
        public
        view
        override(ERC1155Upgradeable, ERC1155ReceiverUpgradeable)
        returns (bool)
    {
        return super.supportsInterface(interfaceId);
    }

    function _authorizeUpgrade(address) internal override onlyOwner {}
}
