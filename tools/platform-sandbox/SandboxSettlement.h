#pragma once
// The platform's reading of a settlement document: an uploaded file whose root
// element is Baixas. The platform parses such a file and refuses it unless it
// is well-formed XML of exactly this shape:
//
//   Baixas > infBaixas (attribute versao) > one parcela > cnpj, tipo, modelo,
//   serie, numero, datavencimento, datapagamento, valorrecebido, juros, multa,
//   desconto, outras, fornecedor, titulo (in this order, text only)
//
// Well-formed here means: an optional XML declaration first; names of start
// and end tags matching and nested; attribute values quoted; text and
// attribute values without a bare "<" or "&" (the five predefined entity
// references and character references are fine); comments, processing
// instructions and CDATA sections where XML allows them; one root element and
// nothing but white space after it. A document type declaration is refused:
// the platform resolves no DTDs. The bytes are not decoded (the service writes
// the file in an 8-bit code page): any byte from 0x80 up counts as a letter.
#include <optional>
#include <string>
#include <string_view>

namespace norva::sandbox {

// nullopt when `content` is not a settlement document (its root element, after
// an optional XML declaration, is not Baixas, or it cannot be told); otherwise
// the empty text when the platform takes it, or what is wrong with it, e.g.
// "settlement document: element 3 of parcela is serie, expected modelo" or
// "settlement document is not well-formed XML: ... at byte 57".
std::optional<std::string> checkSettlementDocument(std::string_view content);

// Any uploaded XML file as the platform's parser reads it: decoded in the
// encoding its declaration names (UTF-8 when it names none or has none;
// ISO-8859-1, windows-1252 and US-ASCII are read too, UTF-16 and others
// refused), then held to the same well-formedness rules as above, without a
// shape. The empty text when it reads, else what is wrong, e.g. "document is
// not well-formed XML: bytes that are not UTF-8 (declared utf-8) at byte 61".
std::string checkXmlDocument(std::string_view content);

}  // namespace norva::sandbox
