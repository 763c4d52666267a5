/*
 * Loads XML for reading, checks and formats it, and words libxml2's parse errors in Portuguese.
 * LoadFromFile hands the file's bytes to LoadFromXml, and the small helpers then walk nodes that
 * belong to the loaded document. VerificarXmlBemFormado and FormatXml work apart from XmlDom: both
 * parse through Interpretar, which prepares libxml2 first. When a parse fails, ErroXmlEmPortugues
 * must run before any other parse on the thread, because it reads the error recorded there.
 */
#include "app/xml_dom.h"

#include "base/strings.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/xml_handles.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format.h"

#include <string_view>

namespace vekt::app {
using fiscal::model::EVektXmlException;

std::unique_ptr<XmlDom> XmlDom::LoadFromFile(const std::string &fileName) {
  // Outside the try, since a read failure already names the file; only parse errors need the name
  // added.
  const std::string bytes = runtime::ReadFileBytes(fileName);
  try {
    return LoadFromXml(bytes);
  } catch (const EVektXmlException &e) {
    throw EVektXmlException("Arquivo \"" + fileName + "\" inválido: " + e.what());
  }
}

std::unique_ptr<XmlDom> XmlDom::LoadFromXml(const std::string &xml) {
  // The constructor is private, which rules out make_unique. If the parse throws, the pointer
  // frees the half-made object.
  std::unique_ptr<XmlDom> dom(new XmlDom);
  dom->document_.LoadFromXml(xml);
  return dom;
}

bool IsElement(const TVektXmlNode &node) {
  return node.XmlNode()->type == XML_ELEMENT_NODE;
}

TVektXmlNode *FirstChild(const TVektXmlNode &node) {
  // The pointer leads into the document and must not be deleted. In an indented document the first
  // child is often blank text, so a caller looking for an element has to test with IsElement.
  return node.Children().Count() > 0 ? &node.Children()[0] : nullptr;
}

runtime::Variant AttributeValue(const TVektXmlNode &element, const std::string &name) {
  const fiscal::model::TVektXmlAttribute *attribute = element.Attributes().Find(name);
  // An attribute that is present but empty gives an empty string, not Null, so the two cases stay
  // distinct.
  return attribute ? runtime::Variant(attribute->Content()) : runtime::Null();
}

// Whether the text opens with an XML declaration (after a UTF-8 byte order mark).
static bool HasDeclaration(std::string_view xml) {
  if (xml.starts_with("\xEF\xBB\xBF"))
    xml.remove_prefix(3);
  // The blank after "<?xml" is required because "<?xml-stylesheet" opens the same way without
  // being a declaration. The size test comes first so that xml[5] exists.
  return xml.size() > 5 && xml.starts_with("<?xml") &&
         (xml[5] == ' ' || xml[5] == '\t' || xml[5] == '\r' || xml[5] == '\n');
}

// What is wrong, for the errors a hand edit makes; "" for the others.
static std::string DescricaoErroXml(const fiscal::model::XmlFirstError &erro) {
  // libxml2 gives names in UTF-8, while the messages are in Windows-1252; without the conversion
  // an accented tag name would come out garbled.
  const std::string nome = base::ConverterUtf8ParaAnsi(erro.str1);
  const std::string outro = base::ConverterUtf8ParaAnsi(erro.str2);
  switch (erro.code) {
  case XML_ERR_OK: // libxml2 refuses an empty text without recording an error
  case XML_ERR_DOCUMENT_EMPTY:
    return "o documento está vazio";
  case XML_ERR_DOCUMENT_START:
    return "o documento não começa por uma marca";
  case XML_ERR_DOCUMENT_END:
    return "há texto depois do fim do documento";
  case XML_ERR_INVALID_CHAR:
  case XML_ERR_INVALID_CHARREF:
    return "caractere inválido";
  case XML_ERR_INVALID_ENCODING:
  case XML_ERR_UNSUPPORTED_ENCODING:
    return "caracteres fora da codificação declarada";
  case XML_ERR_ENTITYREF_SEMICOL_MISSING:
    return "falta o ';' de uma referência a entidade (escreva & como &amp;)";
  case XML_ERR_UNDECLARED_ENTITY:
    return "entidade " + nome + " não declarada (escreva & como &amp;)";
  case XML_ERR_STRING_NOT_STARTED:
  case XML_ERR_ATTRIBUTE_NOT_STARTED:
    return "falta a aspa que abre o valor de um atributo";
  case XML_ERR_STRING_NOT_CLOSED:
  case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    return "falta a aspa que fecha o valor de um atributo";
  case XML_ERR_LT_IN_ATTRIBUTE:
    return "'<' no valor de um atributo (escreva &lt;)";
  case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    return "o atributo " + nome + " não tem valor";
  case XML_ERR_ATTRIBUTE_REDEFINED:
    return "o atributo " + nome + " aparece duas vezes";
  case XML_ERR_EQUAL_REQUIRED:
    return "falta o '=' de um atributo";
  case XML_ERR_SPACE_REQUIRED:
    return "falta um espaço";
  case XML_ERR_NAME_REQUIRED:
    return "falta um nome de marca, de atributo ou de entidade (um & no texto se escreve &amp;)";
  case XML_ERR_GT_REQUIRED:
    return nome.empty() ? "falta o '>' de uma marca" : "falta o '>' da marca <" + nome + ">";
  case XML_ERR_LTSLASH_REQUIRED:
    return "falta o '</' de uma marca de fechamento";
  case XML_ERR_TAG_NAME_MISMATCH:
    // For this error int1 is the line of the opening tag, not the line where the error was found;
    // str1 is the opened name and str2 the closing one.
    return runtime::Format("a marca <%s>, aberta na linha %d, é fechada por </%s>", nome,
                           erro.int1, outro);
  case XML_ERR_TAG_NOT_FINISHED:
    return runtime::Format("o texto termina sem fechar a marca <%s>, aberta na linha %d", nome,
                           erro.int1);
  default:
    // The empty text makes ErroXmlEmPortugues fall back to libxml2's error number.
    return "";
  }
}

std::string ErroXmlEmPortugues() {
  using fiscal::model::XmlFirstError;
  if (!fiscal::model::LibXml2Inicializada()) // what is missing
    return fiscal::model::LastXmlError();
  // The first error tells the cause. Without the handler that records it (a
  // thread libxml2 reported nothing on), libxml2's last; a text refused
  // before libxml2 saw it has only our record of the error.
  XmlFirstError erro;
  // In libxml2's own record int2 is the column, hence its place before int1 in the second branch;
  // the strings there may be null and become empty. The third branch sets only the code, so the
  // message has no position.
  if (const XmlFirstError *primeiro = fiscal::model::LibXml2FirstError())
    erro = *primeiro;
  else if (const xmlError *ultimo = fiscal::model::xmlGetLastError())
    erro = {ultimo->code, ultimo->line, ultimo->int2, ultimo->int1,
            ultimo->str1 ? ultimo->str1 : "", ultimo->str2 ? ultimo->str2 : ""};
  else if (const fiscal::model::XmlLastError *registrado = fiscal::model::LibXml2LastError())
    erro.code = registrado->code;
  std::string texto = "XML inválido";
  if (erro.line > 0)
    texto += runtime::Format(" na linha %d", erro.line);
  if (erro.line > 0 && erro.column > 0)
    texto += runtime::Format(", coluna %d", erro.column);
  const std::string descricao = DescricaoErroXml(erro);
  return texto +
         (descricao.empty() ? runtime::Format(" (erro %d da biblioteca libxml2)", erro.code)
                            : ": " + descricao) +
         ".";
}

// Parsed without the blanks between elements, for formatting.
static fiscal::model::XmlDocPtr Interpretar(const std::string &xml) {
  fiscal::model::LibXml2Inicializar(); // without it the parse answers null
  // Dropping the blank nodes is what lets the formatted save indent: libxml2 leaves an element's
  // content as it is when it holds text, even blank text.
  fiscal::model::XmlDocPtr doc = fiscal::model::ParseXmlUtf8(xml, XML_PARSE_NOBLANKS);
  if (!doc)
    throw EVektXmlException(ErroXmlEmPortugues());
  return doc;
}

void VerificarXmlBemFormado(const std::string &xml) {
  // The parsed document is freed at once; only the exception matters.
  Interpretar(xml);
}

std::string FormatXml(const std::string &xml) {
  fiscal::model::XmlDocPtr doc = Interpretar(xml);
  fiscal::model::XmlBufferPtr buffer(fiscal::model::xmlBufferCreate());
  int options = XML_SAVE_FORMAT;
  // Without this option libxml2 would write a declaration even for a document that came without
  // one.
  if (!HasDeclaration(xml))
    options |= XML_SAVE_NO_DECL;
  // No encoding of our own: libxml2 then writes the document's declared one.
  xmlSaveCtxt *save =
      buffer ? fiscal::model::xmlSaveToBuffer(buffer.get(), nullptr, options) : nullptr;
  // A null save context, from a failed buffer or a failed open, makes this call and the close
  // answer -1, so every failure meets in the one test below. That test closes first: closing
  // flushes the output into the buffer and frees the context even when the save failed.
  const long saved = fiscal::model::xmlSaveDoc(save, doc.get());
  if (fiscal::model::xmlSaveClose(save) == -1 || saved == -1 || !buffer->content)
    throw EVektXmlException(fiscal::model::LastXmlError());
  // The length is passed explicitly because the output may contain NUL bytes, as in a document
  // declared UTF-16.
  return std::string(reinterpret_cast<const char *>(buffer->content), buffer->use);
}
} // namespace vekt::app
