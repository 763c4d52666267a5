#!/usr/bin/env bash
# Makes the test certificates with the openssl tool into folder $1:
#   ca.pem/ca.key         a test certification authority
#   ecnpj.*               ICP-Brasil-like e-CNPJ (CN "NAME:CNPJ", serial 0x80A1B2C3D4)
#   ecpf.*                e-CPF with special characters in its names
#   expired.*             a certificate that expired in 2021
#   rsa4096.*             a 4096-bit key
#   nodoc.*               a certificate with neither CNPJ nor CPF
#   sancnpj.*, sancpf.*   holder documents only in the alternative name
# Each NAME has NAME.pem (certificate), NAME.key (PKCS#8 key), NAME.pfx
# (modern PKCS#12, password "1234") and NAME-legacy.pfx (RC2-40, same password).
# ecnpj-accent.pfx is protected by the UTF-8 password "Senha çé".
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
mkdir -p newcerts
: >index.txt

cat >ca.cnf <<'EOF'
[ca]
default_ca = testca
[testca]
dir = .
database = $dir/index.txt
new_certs_dir = $dir/newcerts
certificate = $dir/ca.pem
private_key = $dir/ca.key
serial = $dir/serial
default_md = sha256
policy = anything
unique_subject = no
email_in_dn = no
[anything]
commonName = supplied
[ecnpj]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, nonRepudiation, keyEncipherment
subjectAltName = @ecnpj_alt
[ecnpj_alt]
otherName.1 = 2.16.76.1.3.3;OCTETSTRING:11222333000181
otherName.2 = 2.16.76.1.3.1;OCTETSTRING:010119801234567890900000000000000000000000000
otherName.3 = 2.16.76.1.3.4;OCTETSTRING:010119801234567890900000000000000000000000000
[ecpf]
basicConstraints = CA:FALSE
subjectAltName = @ecpf_alt
[ecpf_alt]
email.1 = fulano@example.com
otherName.1 = 2.16.76.1.3.1;OCTETSTRING: 150719855282667770100000000000000000000SSPSP
[plain]
basicConstraints = CA:FALSE
EOF

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 7300 \
  -subj "/C=BR/O=ICP-Brasil/OU=Teste/CN=AC TESTE RFB v5" 2>/dev/null

# issue NAME BITS SERIAL EXTENSIONS SUBJECT START END
issue() {
  openssl req -new -newkey "rsa:$2" -nodes -keyout "$1.tmp.key" -out "$1.csr" -utf8 \
    -subj "$5" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$1.tmp.key" -out "$1.key"
  rm -f "$1.tmp.key"
  echo "$3" >serial
  openssl ca -batch -config ca.cnf -preserveDN -notext -utf8 -extensions "$4" \
    -startdate "$6" -enddate "$7" -in "$1.csr" -out "$1.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -certfile ca.pem -out "$1.pfx" \
    -passout pass:1234
  openssl pkcs12 -export -legacy -inkey "$1.key" -in "$1.pem" -certfile ca.pem \
    -out "$1-legacy.pfx" -passout pass:1234
}

issue ecnpj 2048 80A1B2C3D4 ecnpj \
  "/C=BR/O=ICP-Brasil/ST=SP/L=SAO PAULO/OU=Secretaria da Receita Federal do Brasil - RFB/OU=RFB e-CNPJ A1/CN=EMPRESA TESTE LTDA:11222333000181" \
  20250101030000Z 20350101025959Z
issue ecpf 2048 1234 ecpf \
  "/C=BR/O=ICP-Brasil/OU=Vendas, Filial; Centro/OU=Loja \"Sul\"/CN=JOSÉ DA SILVA:12345678909" \
  20250601120000Z 20350601120000Z
issue expired 2048 0100 plain "/C=BR/O=Teste/CN=EMPRESA VENCIDA:11222333000181" \
  20200115120000Z 20210115120000Z
issue rsa4096 4096 4096 plain "/C=BR/O=Teste/CN=CHAVE GRANDE:11444777000161" \
  20250101000000Z 20350101000000Z
issue nodoc 2048 7F plain "/C=BR/O=Teste/CN=SEM DOCUMENTO" 20250101000000Z 20350101000000Z
issue sancnpj 2048 0A ecnpj "/C=BR/O=Teste/CN=EMPRESA SEM DOCUMENTO NO NOME" \
  20250101000000Z 20350101000000Z
issue sancpf 2048 0B ecpf "/C=BR/O=Teste/CN=FULANO SEM DOCUMENTO NO NOME" \
  20250101000000Z 20350101000000Z

openssl pkcs12 -export -inkey ecnpj.key -in ecnpj.pem -out ecnpj-accent.pfx \
  -passout "pass:Senha çé"
