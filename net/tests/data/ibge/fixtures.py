"""Writes the IBGE fixtures of the net tests from the lists below, in the
shape of the localities service's replies:

  estados.json      the states reply (27 states)
  municipios.json   the all-municipalities reply (the server filters it for one state)
  VektIBGE.txt      a cache file of every state and municipality (Windows-1252, CR LF)

Run it in this folder: python3 fixtures.py
"""
import json

REGIOES = {"N": (1, "Norte"), "NE": (2, "Nordeste"), "SE": (3, "Sudeste"), "S": (4, "Sul"),
           "CO": (5, "Centro-Oeste")}
ESTADOS = [
    (11, "RO", "Rondônia", "N"), (12, "AC", "Acre", "N"), (13, "AM", "Amazonas", "N"),
    (14, "RR", "Roraima", "N"), (15, "PA", "Pará", "N"), (16, "AP", "Amapá", "N"),
    (17, "TO", "Tocantins", "N"), (21, "MA", "Maranhão", "NE"), (22, "PI", "Piauí", "NE"),
    (23, "CE", "Ceará", "NE"), (24, "RN", "Rio Grande do Norte", "NE"),
    (25, "PB", "Paraíba", "NE"), (26, "PE", "Pernambuco", "NE"), (27, "AL", "Alagoas", "NE"),
    (28, "SE", "Sergipe", "NE"), (29, "BA", "Bahia", "NE"), (31, "MG", "Minas Gerais", "SE"),
    (32, "ES", "Espírito Santo", "SE"), (33, "RJ", "Rio de Janeiro", "SE"),
    (35, "SP", "São Paulo", "SE"), (41, "PR", "Paraná", "S"), (42, "SC", "Santa Catarina", "S"),
    (43, "RS", "Rio Grande do Sul", "S"), (50, "MS", "Mato Grosso do Sul", "CO"),
    (51, "MT", "Mato Grosso", "CO"), (52, "GO", "Goiás", "CO"), (53, "DF", "Distrito Federal", "CO"),
]
# (code, name); a code ending in 9 has no microrregiao (null), as new municipalities do.
MUNICIPIOS = [
    (1100205, "Porto Velho"), (1200401, "Rio Branco"), (1302603, "Manaus"), (1400100, "Boa Vista"),
    (1501402, "Belém"), (1600303, "Macapá"), (1721000, "Palmas"), (2111300, "São Luís"),
    (2211001, "Teresina"), (2304400, "Fortaleza"), (2408102, "Natal"), (2504009, "Campina Grande"),
    (2507507, "João Pessoa"), (2611606, "Recife"), (2704302, "Maceió"), (2800308, "Aracaju"),
    (2927408, "Salvador"), (3106200, "Belo Horizonte"), (3205309, "Vitória"),
    (3304557, "Rio de Janeiro"), (3509502, "Campinas"), (3509809, "Campina do Monte Alegre"),
    (3543402, "Ribeirão Preto"), (3547809, "Santo André"), (3548500, "Santos"),
    (3550308, "São Paulo"), (3550409, "São Pedro"), (4106902, "Curitiba"),
    (4205407, "Florianópolis"), (4303509, "Campinas do Sul"), (4314902, "Porto Alegre"),
    (5002704, "Campo Grande"), (5103403, "Cuiabá"), (5208707, "Goiânia"), (5300108, "Brasília"),
]


def estado(cod):
    for e in ESTADOS:
        if e[0] == cod:
            return e


def uf_json(cod):
    c, sigla, nome, regiao = estado(cod)
    rid, rnome = REGIOES[regiao]
    return {"id": c, "sigla": sigla, "nome": nome, "regiao": {"id": rid, "sigla": regiao, "nome": rnome}}


def municipio_json(cod, nome):
    uf = cod // 100000
    micro = None if cod % 10 == 9 else {
        "id": uf * 1000 + 1, "nome": nome,
        "mesorregiao": {"id": uf * 100 + 1, "nome": "Meso " + nome, "UF": uf_json(uf)}}
    return {"id": cod, "nome": nome, "microrregiao": micro,
            "regiao-imediata": {"id": uf * 10000 + 1, "nome": nome,
                                "regiao-intermediaria": {"id": uf * 100 + 1, "nome": nome,
                                                         "UF": uf_json(uf)}}}


def write_json(name, data):
    with open(name, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)


write_json("estados.json", [uf_json(e[0]) for e in ESTADOS])
write_json("municipios.json", [municipio_json(*m) for m in MUNICIPIOS])
lines = []
for e in ESTADOS:
    c, sigla, nome, regiao = e
    lines.append("%d|%s|%s|%s|%s|0|0" % (c, sigla, nome, regiao, REGIOES[regiao][1]))
    for cod, mnome in MUNICIPIOS:
        if cod // 100000 == c:
            lines.append("%d|%s|%d|%s|0|0" % (cod, mnome, c, sigla))
with open("VektIBGE.txt", "wb") as f:
    f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
