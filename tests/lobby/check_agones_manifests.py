#!/usr/bin/env python3
"""Checks the Agones manifests (deploy/agones) against the lobby's and game servers' settings and code:
a Fleet for each configuration's fleet and mode, its UDP port and health period, the lobby's Role with
exactly the verbs the lobby uses, a Secret that holds no key."""

import glob
import json
import os
import re
import sys
import unittest

import yaml

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
DEPLOY = os.path.join(ROOT, "deploy", "agones")

# Kubernetes keeps an object's desired state under this key: the cluster's API field name, which the
# manifests must use as it stands.
DESIRED = "spec"

# The HTTP methods of the lobby's calls and the verbs Kubernetes checks them against.
VERB_OF_METHOD = {"Post": "create", "Get": "get", "Delete": "delete"}


def load_documents():
    docs = []
    for path in sorted(glob.glob(os.path.join(DEPLOY, "*.yaml"))):
        with open(path) as f:
            docs += [d for d in yaml.safe_load_all(f) if d]
    return docs


def read_json(*parts):
    with open(os.path.join(ROOT, *parts)) as f:
        return json.load(f)


def read_text(*parts):
    with open(os.path.join(ROOT, *parts)) as f:
        return f.read()


def desired(obj):
    """An object's desired state: a Fleet's game server, a template's pod, a Deployment's pod template."""
    return obj[DESIRED]


def fleet_server(fleet):
    """The game server a Fleet makes, as its template describes it."""
    return desired(desired(fleet)["template"])


def fleet_pod(fleet):
    """The pod of a Fleet's game server."""
    return desired(fleet_server(fleet)["template"])


def option(args, name):
    return args[args.index(name) + 1]


class AgonesManifests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.docs = load_documents()
        cls.lobby = read_json("deploy", "agones", "lobby.json")
        cls.server = read_json("deploy", "agones", "server.json")
        cls.defaults = read_json("data", "settings", "default.json")

    def of_kind(self, kind):
        return [d for d in self.docs if d["kind"] == kind]

    def one(self, kind):
        found = self.of_kind(kind)
        self.assertEqual(len(found), 1, kind)
        return found[0]

    def test_settings_files_name_only_known_settings_and_the_agones_starter(self):
        for name, settings in (("lobby.json", self.lobby), ("server.json", self.server)):
            unknown = set(settings) - set(self.defaults)
            self.assertFalse(unknown, f"{name} names settings the game does not have: {unknown}")
        self.assertEqual(self.lobby["lobbyStarter"], "agones")
        self.assertTrue(self.server["agonesSdk"])

    def test_everything_lives_in_the_lobby_namespace(self):
        namespace = self.lobby["agonesNamespace"]
        self.assertEqual(self.one("Namespace")["metadata"]["name"], namespace)
        for d in self.docs:
            if d["kind"] != "Namespace":
                self.assertEqual(d["metadata"].get("namespace"), namespace, d["metadata"]["name"])

    def test_each_configuration_has_a_fleet_of_its_mode_and_players(self):
        fleets = {f["metadata"]["name"]: f for f in self.of_kind("Fleet")}
        named = set()
        for c in self.lobby["lobbyConfigurations"]:
            self.assertIn("fleet", c, c)
            self.assertIn(c["fleet"], fleets, f"no Fleet {c['fleet']}")
            named.add(c["fleet"])
            container = fleet_pod(fleets[c["fleet"]])["containers"][0]
            args = container["args"]
            self.assertEqual(option(args, "--role"), "Server")
            self.assertEqual(option(args, "-mode"), c["mode"])
            self.assertEqual(int(option(args, "-players")), c.get("PvP", 1))
        self.assertEqual(named, set(fleets), "a Fleet that no configuration uses")

    def test_game_servers_listen_on_their_fleets_udp_port(self):
        for f in self.of_kind("Fleet"):
            server = fleet_server(f)
            self.assertEqual(len(server["ports"]), 1, "the lobby hands out the first port")
            port = server["ports"][0]
            self.assertEqual(port["protocol"], "UDP")
            self.assertEqual(port["portPolicy"], "Dynamic")
            args = fleet_pod(f)["containers"][0]["args"]
            self.assertEqual(int(option(args, "-port")), port["containerPort"], f["metadata"]["name"])

    def test_the_health_period_leaves_room_above_the_ping_interval(self):
        match = re.search(r"kHealthInterval\s*=\s*([0-9.]+)", read_text("src", "server", "AgonesSdk.h"))
        self.assertIsNotNone(match)
        interval = float(match.group(1))
        for f in self.of_kind("Fleet"):
            health = fleet_server(f)["health"]
            self.assertFalse(health.get("disabled", False))
            self.assertGreater(health["periodSeconds"], interval, f["metadata"]["name"])

    def test_game_servers_get_their_key_by_name_and_no_api_token(self):
        for f in self.of_kind("Fleet"):
            pod = fleet_pod(f)
            self.assertIs(pod["automountServiceAccountToken"], False)
            container = pod["containers"][0]
            variable = option(container["args"], "-access").removeprefix("env:")
            env = {e["name"]: e for e in container["env"]}
            self.assertIn("secretKeyRef", env[variable]["valueFrom"])

    def test_the_role_grants_exactly_the_verbs_the_lobby_uses(self):
        code = read_text("src", "lobby", "AgonesStarter.cpp")
        used = {VERB_OF_METHOD[m] for m in re.findall(r"Send\(http::Method::(\w+)", code)}
        self.assertIn("gameserverallocations", code)
        self.assertIn("/gameservers/", code)
        rules = self.one("Role")["rules"]
        granted = {}
        for rule in rules:
            for group in rule["apiGroups"]:
                for resource in rule["resources"]:
                    granted.setdefault((group, resource), set()).update(rule["verbs"])
        self.assertEqual(
            granted,
            {("allocation.agones.dev", "gameserverallocations"): {"create"}, ("agones.dev", "gameservers"): {"get", "delete"}},
        )
        self.assertEqual(set().union(*granted.values()), used, "verbs granted but unused, or used but not granted")

    def test_the_role_is_bound_to_the_lobbys_service_account(self):
        account = self.one("ServiceAccount")["metadata"]["name"]
        binding = self.one("RoleBinding")
        self.assertEqual(binding["roleRef"]["name"], self.one("Role")["metadata"]["name"])
        self.assertEqual([s["name"] for s in binding["subjects"]], [account])
        pod = desired(desired(self.one("Deployment"))["template"])
        self.assertEqual(pod["serviceAccountName"], account)

    def test_the_lobby_is_one_replica_reached_on_its_udp_port(self):
        deployment = self.one("Deployment")
        self.assertEqual(desired(deployment)["replicas"], 1)
        pod = desired(deployment)["template"]
        container = desired(pod)["containers"][0]
        self.assertEqual(option(container["args"], "--role"), "Lobby")
        lobby_port = self.lobby["lobbyPort"]
        self.assertIn({"name": "lobby", "containerPort": lobby_port, "protocol": "UDP"}, container["ports"])
        service = self.one("Service")
        self.assertEqual(desired(service)["selector"], pod["metadata"]["labels"])
        self.assertEqual([(p["port"], p["protocol"]) for p in desired(service)["ports"]], [(lobby_port, "UDP")])

    def test_the_secret_holds_no_key(self):
        secret = self.one("Secret")
        values = {**secret.get("data", {}), **secret.get("stringData", {})}
        self.assertTrue(values)
        for name, value in values.items():
            self.assertEqual(value, "", f"the Secret in the repository holds {name}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
