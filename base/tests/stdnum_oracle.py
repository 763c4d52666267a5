"""Reads lines "kind number" (kind: cpf, cnpj, gtin or luhn) and answers each
with a line "1" when python-stdnum finds the number valid, "0" otherwise."""
import sys

from stdnum import ean, luhn
from stdnum.br import cnpj, cpf

CHECKS = {'cpf': cpf.is_valid, 'cnpj': cnpj.is_valid, 'gtin': ean.is_valid, 'luhn': luhn.is_valid}

for line in sys.stdin:
    kind, number = line.split()
    print('1' if CHECKS[kind](number) else '0')
