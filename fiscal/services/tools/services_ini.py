#!/usr/bin/env python3
"""Writes the service-address INI that the program carries (VektNFeServicos.ini)
from three tables kept beside this script.

Usage:
  services_ini.py extract URLS.md      rewrites the three .tsv tables from the
                                       Markdown list of the authorities'
                                       addresses (done once per new list)
  services_ini.py write OUTPUT.ini     writes the INI from the .tsv tables

Tables (tab-separated, a header line, then one row per fact):
  service_urls.tsv      model, authority, environment, service, version, URL:
                        every web-service and QR-code address (369 rows)
  authorities.tsv       state, IBGE code, NF-e authority, NFC-e authority (27)
  nfce_consulta.tsv     state, production and homologation consumer-query
                        addresses of the NFC-e (27)

The INI has one section per model, authority and environment ("NFe_SP_P"),
keys named service + "_" + version ("NfeAutorizacao_4.00"), a "Usar" key in
the section of every state that delegates to another authority, and for the
NFC-e the QR-code ("URL-QRCode_2.00" and the bare "URL-QRCode") and
consumer-query ("URL-ConsultaNFCe") addresses in the state's own section.
Every count is checked, so a slip in a table stops the script.
"""
import csv
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STATES = ("AC AL AM AP BA CE DF ES GO MA MG MS MT PA PB PE PI PR RJ RN RO RR RS SC SE SP TO").split()

# The table's service descriptions and the key stems the program looks up.
SERVICES = {
    "Autorização (NFeAutorizacao4)": "NfeAutorizacao",
    "Ret. autorização (NFeRetAutorizacao4)": "NFeRetAutorizacao",
    "Consulta protocolo (NFeConsultaProtocolo4)": "NfeConsultaProtocolo",
    "Status serviço (NFeStatusServico4)": "NfeStatusServico",
    "Inutilização (NFeInutilizacao4)": "NfeInutilizacao",
    "Recepção evento (NFeRecepcaoEvento4)": "RecepcaoEvento",
    "Consulta cadastro (CadConsultaCadastro4)": "NfeConsultaCadastro",
    "Distribuição DF-e": "NFeDistribuicaoDFe",
    "Recepção EPEC": "EventoEPEC",
    "EPEC status serviço": "EPECStatusServico",
    "Consulta NF-e destinadas (legacy)": "NfeConsultaDest",
    "Download NF-e (legacy)": "NfeDownloadNF",
    "Administrar CSC NFC-e": "AdministrarCSCNFCe",
    "URL QR code NFC-e": "URL-QRCode",
}
# The table's authority names and the section names' (contingency with a dash).
AUTHORITIES = {"SVCAN": "SVC-AN", "SVCRS": "SVC-RS"}
MODELS = {"55": "NFe", "65": "NFCe"}
HEADERS = {"NFe": ";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;",
           "NFCe": ";;;;;;;;;;;;;; ENDERECOS DA NFCe ;;;;;;;;;;;;;;;;"}
URL_ROWS = 369


def table_rows(text, header_start):
    """The rows of the Markdown table whose header line starts with header_start."""
    start = text.index(header_start)
    rows = []
    for line in text[start:].splitlines()[2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    return rows


def write_tsv(name, header, rows):
    with open(os.path.join(HERE, name), "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out, delimiter="\t", lineterminator="\n")
        writer.writerow(header)
        writer.writerows(rows)


def read_tsv(name, expected):
    with open(os.path.join(HERE, name), newline="", encoding="utf-8") as source:
        rows = list(csv.reader(source, delimiter="\t"))[1:]
    if len(rows) != expected:
        sys.exit(f"{name}: {len(rows)} rows, expected {expected}")
    return rows


def extract(markdown):
    text = open(markdown, encoding="utf-8").read()
    authorities = []
    for state, nfe, nfce in table_rows(text, "| state (cUF) |"):
        code = re.fullmatch(r"([A-Z]{2}) \((\d\d)\)", state)
        authorities.append([code.group(1), code.group(2), nfe, nfce])
    urls = []
    for model, heading in (("55", "## NF-e (model 55)"), ("65", "## NFC-e (model 65)")):
        section = text[text.index(heading):]
        for authority, env, service, version, url, _ in table_rows(section, "| authority |"):
            urls.append([model, authority, env, service, version, url])
    stated = int(re.search(r"\((\d+) URLs listed", text).group(1))
    if len(urls) != stated:
        sys.exit(f"{len(urls)} URL rows read, the list says {stated}")
    consulta = table_rows(text, "| state | production (1) |")
    write_tsv("service_urls.tsv", ["model", "authority", "env", "service", "version", "url"], urls)
    write_tsv("authorities.tsv", ["state", "cUF", "nfe", "nfce"], authorities)
    write_tsv("nfce_consulta.tsv", ["state", "production", "homologation"], consulta)


def version_text(model, service, version):
    # QR-code versions are written 200 and 300 in the table: 2.00 and 3.00.
    if SERVICES[service] == "URL-QRCode":
        return f"{int(version) / 100:.2f}"
    if not re.fullmatch(r"\d\.\d\d", version):
        sys.exit(f"version {version!r} of {model} {service}")
    return version


def build():
    urls = read_tsv("service_urls.tsv", URL_ROWS)
    authorities = read_tsv("authorities.tsv", len(STATES))
    consulta = read_tsv("nfce_consulta.tsv", len(STATES))
    if sorted(row[0] for row in authorities) != STATES or [r[0] for r in consulta] != STATES:
        sys.exit("the state tables must list the 27 states in order")

    sections = {}  # name -> list of (key, value), in order of first appearance
    for model_code, authority, env, service, version, url in urls:
        if service not in SERVICES:
            sys.exit(f"unknown service {service!r}")
        model = MODELS[model_code]
        name = f"{model}_{AUTHORITIES.get(authority, authority)}_{env}"
        key = SERVICES[service] + "_" + version_text(model, service, version)
        entries = sections.setdefault(name, [])
        if any(k.upper() == key.upper() for k, _ in entries):
            sys.exit(f"{name}: {key} twice")
        entries.append((key, url))
        if SERVICES[service] == "URL-QRCode":
            entries.append(("URL-QRCode", url))
    for state, production, homologation in consulta:
        for env, url in (("P", production), ("H", homologation)):
            sections.setdefault(f"NFCe_{state}_{env}", []).append(("URL-ConsultaNFCe", url))
    for state, _, nfe, nfce in authorities:
        for model, authority in (("NFe", nfe), ("NFCe", nfce)):
            for env in "PH":
                name = f"{model}_{state}_{env}"
                if authority == state:
                    if name not in sections:
                        sys.exit(f"{name} serves itself but has no address")
                    continue
                target = f"{model}_{authority}_{env}"
                if target not in sections:
                    sys.exit(f"{name} delegates to {target}, which has no address")
                sections.setdefault(name, []).append(("Usar", target))

    def order(name):
        model, authority, env = name.split("_")
        # The states first, then the shared authorities, production before homologation.
        return (model != "NFe", authority not in STATES, authority, env != "P")

    lines = []
    for model in ("NFe", "NFCe"):
        lines += [HEADERS[model], ""]
        for name in sorted((n for n in sections if n.split("_")[0] == model), key=order):
            lines.append(f"[{name}]")
            lines += [f"{key}={value}" for key, value in sections[name]]
            lines.append("")
    return "\r\n".join(lines)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("extract", "write"):
        sys.exit(__doc__)
    if sys.argv[1] == "extract":
        extract(sys.argv[2])
    else:
        with open(sys.argv[2], "w", newline="", encoding="ascii") as out:
            out.write(build())


if __name__ == "__main__":
    main()
