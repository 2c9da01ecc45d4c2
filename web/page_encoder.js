// The browser's own encoder for the page's code (EUC-JP on the form page),
// as a form post uses it: a link's query is encoded in the page's code, and a
// character the code lacks comes out as "&#NNNN;", just as in a form post.
//
//   pageEncoderBytes(text)   the bytes the browser gives text, as numbers

const link = document.createElement('a');

export function pageEncoderBytes(text) {
  link.href = `http://encoder.invalid/?${text}`;
  const query = link.search.slice(1);
  const bytes = [];
  for (let i = 0; i < query.length; ++i) {
    if (query[i] === '%') {
      bytes.push(parseInt(query.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      bytes.push(query.charCodeAt(i));
    }
  }
  return bytes;
}
